#pragma once

#include <utility>

#include "orbuv/unwrap/StrategyTypes.h"

namespace orb::uv {

// Base of the atlas normalisations: maps a finished layout into the texture's UV range.
class ORBUV_API AtlasNormalizationStrategy {
 public:
  AtlasNormalizationStrategy();
  // Copies every setting.
  AtlasNormalizationStrategy(const AtlasNormalizationStrategy& other);
  AtlasNormalizationStrategy& operator=(const AtlasNormalizationStrategy&) = delete;
  virtual ~AtlasNormalizationStrategy();

  virtual std::shared_ptr<AtlasNormalizationStrategy> clone() const = 0;
  // Stores resolution and padding unchanged, zeros included.
  virtual void setTargetResolution(const std::pair<unsigned, unsigned>& resolution, unsigned padding);
  virtual bool apply(const ChartList& charts) = 0;

  unsigned getPadding() const { return padding; }
  const std::pair<unsigned, unsigned>& getTargetResolution() const { return targetResolution; }

 protected:
  unsigned padding = 1;
  std::pair<unsigned, unsigned> targetResolution{256, 256};
};

}  // namespace orb::uv
