#pragma once

#include <memory>
#include <set>

#include "orbuv/unwrap/OverlapResolutionStrategy.h"

namespace orb::uv {

class ChartParametrizationStrategy;
class MaxAvgChartSizeOverlapResolution;
class RestrictedOverlapResolution;

// Holds one restricted and one max-average overlap resolution and passes every call to the one that
// suits the mesh: the restricted one for a mesh with a triangle face-index array and explicit
// texture-coordinate indices in unit 4, unless the unit being resolved is unit 4 itself (its
// reference layout would be the layout being resolved); the max-average one otherwise. The choice
// is made by setRawMesh and made again by setTextureUnit, each time handing the mesh to the chosen
// strategy. Before setRawMesh both apply forms return 0 and getNewCharts is empty.
class ORBUV_API GenericOverlapResolution : public OverlapResolutionStrategy {
 public:
  // Result bit of apply: the run was cancelled.
  static constexpr int kCancelled = OverlapResolutionStrategy::kCancelled;

  // A new restricted and a new max-average resolution, no delegate.
  GenericOverlapResolution();
  // Clones both owned strategies; the unit stays 0xFFFFFFFF; no mesh, delegate or charts.
  GenericOverlapResolution(const GenericOverlapResolution& other);
  ~GenericOverlapResolution() override;

  void setRawMesh(std::shared_ptr<IUVMesh> mesh) override;
  // Passes the unit to the restricted, then to the max-average strategy.
  void setTextureUnit(unsigned unit) override;
  int apply(const ChartList& charts, const std::set<unsigned>& fixedChartIds,
            std::shared_ptr<UnwrapProgressReporter> reporter) override;
  int apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // Passes the strategy (shared) to the max-average, then to the restricted strategy.
  void setChartParamStrategy(std::shared_ptr<ChartParametrizationStrategy> strategy) override;
  std::shared_ptr<OverlapResolutionStrategy> clone() const override;
  // The delegate's list; an empty list without a delegate.
  const ChartList& getNewCharts() const override;
  // 1.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) override;

  // The chosen strategy (empty before setRawMesh) and the two owned ones.
  const std::shared_ptr<OverlapResolutionStrategy>& getCurrentStrategy() const { return current; }
  const std::shared_ptr<RestrictedOverlapResolution>& getRestrictedStrategy() const { return restricted; }
  const std::shared_ptr<MaxAvgChartSizeOverlapResolution>& getMaxAvgStrategy() const { return maxAvg; }

  // Whether the restricted strategy suits the mesh and unit (see above).
  static bool suitsRestricted(const IUVMesh& mesh, unsigned unit);

 private:
  // Chooses the delegate for the stored mesh and unit and hands it the mesh when it changed.
  void choose();

  std::shared_ptr<OverlapResolutionStrategy> current;
  std::shared_ptr<RestrictedOverlapResolution> restricted;
  std::shared_ptr<MaxAvgChartSizeOverlapResolution> maxAvg;
};

}  // namespace orb::uv
