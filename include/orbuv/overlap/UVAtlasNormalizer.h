#pragma once

#include <memory>
#include <utility>

#include "orbuv/Export.h"
#include "orbuv/unwrap/AtlasNormalizationStrategy.h"

namespace orb::uv {

// How the atlas normaliser fits the UV box of all charts into the unit square inside the margins
// padding / width and padding / height.
enum NormalizeMode : unsigned {
  NormalizeUniform = 1,   // one factor for both axes (the smaller): the atlas keeps its aspect ratio
  NormalizeStretchU = 2,  // only U is stretched to fill the margins
  NormalizeStretchV = 3,  // only V is stretched
  NormalizeStretchUV = 4  // both axes stretched independently
};

// Atlas normalisation: maps the finished atlas (every listed chart, fixed ones included) into the
// unit square inside a margin of the padding, as utils::normalize does.
class ORBUV_API UVAtlasNormalizer : public AtlasNormalizationStrategy {
 public:
  // Padding 1, resolution 256 x 256, mode NormalizeUniform.
  UVAtlasNormalizer();
  // Copies padding, resolution and mode.
  UVAtlasNormalizer(const UVAtlasNormalizer& other);
  UVAtlasNormalizer& operator=(const UVAtlasNormalizer&) = delete;
  ~UVAtlasNormalizer() override;

  std::shared_ptr<AtlasNormalizationStrategy> clone() const override;
  // utils::normalize with the flags of the mode, the padding and the resolution. False, with no UV
  // changed, for an empty list, an empty or inverted box, a mode outside 1..4, a zero resolution
  // component, or a padding of half a side or more (2 x padding >= width or height).
  bool apply(const ChartList& charts) override;
  // Stores the mode; values outside 1..4 make apply fail.
  void setNormalizeMode(NormalizeMode mode);

  NormalizeMode getNormalizeMode() const { return m_mode; }

 private:
  NormalizeMode m_mode = NormalizeUniform;
};

}  // namespace orb::uv
