#pragma once

#include <utility>

#include "orbuv/unwrap/StrategyTypes.h"

namespace orb::uv {

// Base of the chart layouts: places the charts of one or more meshes in texture atlases of a target
// pixel resolution with a padding of whole pixels around every chart.
class ORBUV_API ChartLayoutStrategy {
 public:
  ChartLayoutStrategy();
  // Copies every setting.
  ChartLayoutStrategy(const ChartLayoutStrategy& other);
  ChartLayoutStrategy& operator=(const ChartLayoutStrategy&) = delete;
  virtual ~ChartLayoutStrategy();

  virtual std::shared_ptr<ChartLayoutStrategy> clone() const = 0;
  // Keeps the stored resolution when either component is 0; the padding is always stored.
  virtual void setTargetResolution(const std::pair<unsigned, unsigned>& resolution, unsigned padding);
  // The resolution actually used by the last layout.
  virtual const std::pair<unsigned, unsigned>& getResultResolution() const = 0;
  // 0 keeps the current number of atlases.
  virtual void setNumAtlases(unsigned n);
  // LayoutResult bits; the driver reads DegenerateChart, Cancelled and ResolutionChanged and treats
  // InvalidChartBounds, PackingFailed and TextureTooSmall as a failed layout.
  virtual unsigned layout(ChartList& charts, std::shared_ptr<UnwrapProgressReporter> reporter) = 0;
  virtual std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) = 0;

  unsigned getPadding() const { return padding; }
  const std::pair<unsigned, unsigned>& getTargetResolution() const { return targetResolution; }
  unsigned getNumAtlases() const { return numAtlases; }

 protected:
  unsigned padding = 1;
  std::pair<unsigned, unsigned> targetResolution{256, 256};
  unsigned numAtlases = 1;
};

}  // namespace orb::uv
