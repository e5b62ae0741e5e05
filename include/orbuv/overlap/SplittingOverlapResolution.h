#pragma once

#include <memory>
#include <set>

#include "orbuv/overlap/OverlapChecker.h"
#include "orbuv/unwrap/OverlapResolutionStrategy.h"

namespace orb::uv {

class ChartParametrizationStrategy;

// What the overlap resolutions that split charts and re-flatten the pieces share: the checker of
// the mesh, the parametrization strategy (which receives the mesh and the unit the resolution is
// given, also when it is set after them), the run over a chart list and the frame of one chart's
// resolution.
class ORBUV_API SplittingOverlapResolution : public OverlapResolutionStrategy {
 public:
  // Result bit of apply: the run was cancelled (the driver's cancelled result).
  static constexpr int kCancelled = OverlapResolutionStrategy::kCancelled;

  // Resolves every chart of the list that has triangles and is not fixed (fixed ones are kept
  // unchanged; charts without triangles are dropped), then renumbers the result list 1..n in order,
  // writes the ids as the unit's chart indices and puts an empty chart 0 in front. The working arrays
  // of the resolution exist during the run and are deleted at its end (also when they existed
  // before). 0 without any triangle or without a mesh (no progress calls; the result list is then
  // the input list, not that of an earlier run), kCancelled when cancelled; the charts after a
  // cancelled one are kept unchanged.
  int apply(const ChartList& charts, const std::set<unsigned>& fixedChartIds,
            std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // Appends the chart to the result list, checks it and, when it overlaps itself, splits it: the
  // pieces are appended after it with ids of free labels (not renumbered). The working arrays are
  // made for the call when they are missing. 0 (also when the unit cannot be split: no mesh, a unit
  // of 8 or more, no UV triangles or chart index array), or kCancelled.
  int apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter) override;

  // Stores the mesh, hands it to the parametrization strategy and makes a new checker of it.
  void setRawMesh(std::shared_ptr<IUVMesh> mesh) override;
  // Stores the unit and hands it to the parametrization strategy.
  void setTextureUnit(unsigned unit) override;
  // Stores the strategy (shared, not cloned) and hands it the stored mesh and unit.
  void setChartParamStrategy(std::shared_ptr<ChartParametrizationStrategy> strategy) override;
  // 4.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) override;

  const std::shared_ptr<ChartParametrizationStrategy>& getChartParamStrategy() const { return paramStrategy; }

 protected:
  // listTitle: the report title of the list form; workingArrays: the arrays of a run (bits of the
  // resolutions' private detail).
  SplittingOverlapResolution(const char* listTitle, unsigned workingArrays);
  // Copies the unit and clones the parametrization strategy (when set); no mesh, checker or charts.
  SplittingOverlapResolution(const SplittingOverlapResolution& other);
  ~SplittingOverlapResolution() override;

  // One chart's resolution inside the frame of apply: the chart is in the result list, the working
  // arrays exist and the reporter's range is open. 0, or kCancelled.
  virtual int resolveChart(const std::shared_ptr<Chart>& chart,
                           std::shared_ptr<UnwrapProgressReporter> reporter) = 0;
  // Re-flattens a piece with the parametrization strategy (nothing without one).
  void reflatten(const std::shared_ptr<Chart>& chart);

  std::shared_ptr<OverlapChecker> checker;
  std::shared_ptr<ChartParametrizationStrategy> paramStrategy;

 private:
  const char* listTitle;
  unsigned workingArrays;
};

}  // namespace orb::uv
