#pragma once

#include "orbuv/unwrap/StrategyTypes.h"

namespace orb::uv {

class ChartParametrizationStrategy;

// Base of the overlap resolutions: splits charts whose UV layout overlaps itself. The charts after
// the resolution are read through getNewCharts.
class ORBUV_API OverlapResolutionStrategy {
 public:
  // Result bit of apply that means the run was cancelled.
  static constexpr int kCancelled = 1;

  OverlapResolutionStrategy();
  // Copies the unit; the mesh and the charts of the last run are not copied.
  OverlapResolutionStrategy(const OverlapResolutionStrategy& other);
  OverlapResolutionStrategy& operator=(const OverlapResolutionStrategy&) = delete;
  virtual ~OverlapResolutionStrategy();

  virtual void setRawMesh(std::shared_ptr<IUVMesh> mesh);
  virtual void setTextureUnit(unsigned unit);
  virtual int apply(const ChartList& charts, const std::set<unsigned>& fixedChartIds,
                    std::shared_ptr<UnwrapProgressReporter> reporter) = 0;
  virtual int apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter) = 0;
  virtual void setChartParamStrategy(std::shared_ptr<ChartParametrizationStrategy> strategy) = 0;
  virtual std::shared_ptr<OverlapResolutionStrategy> clone() const = 0;
  virtual const ChartList& getNewCharts() const;
  virtual std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) = 0;

  const std::shared_ptr<IUVMesh>& getRawMesh() const { return mesh; }
  unsigned getTextureUnit() const { return textureUnit; }

 protected:
  std::shared_ptr<IUVMesh> mesh;
  unsigned textureUnit = kInvalidId;
  ChartList newCharts;
};

}  // namespace orb::uv
