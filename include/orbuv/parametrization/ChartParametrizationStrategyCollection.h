#pragma once

#include <memory>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/unwrap/ChartParametrizationStrategy.h"

namespace orb::uv {

// A parametrization that runs a fixed sequence of other parametrizations on the same chart, each
// after the previous one (typically the conformal map, then the as-rigid-as-possible iterations,
// which start from the conformal result).
class ORBUV_API ChartParametrizationStrategyCollection : public ChartParametrizationStrategy {
 public:
  // No members, no mesh, unit 0xFFFFFFFF.
  ChartParametrizationStrategyCollection();
  // A deep copy of the sequence (each member's clone, in order); the copy keeps neither mesh nor unit.
  ChartParametrizationStrategyCollection(const ChartParametrizationStrategyCollection& other);
  ChartParametrizationStrategyCollection& operator=(const ChartParametrizationStrategyCollection&) = delete;
  ~ChartParametrizationStrategyCollection() override;

  // Appends the given strategy itself (shared with the caller, not cloned); an empty pointer is
  // ignored.
  void appendStrategy(std::shared_ptr<ChartParametrizationStrategy> strategy);
  // The members in the order in which they run.
  const std::vector<std::shared_ptr<ChartParametrizationStrategy>>& getStrategies() const { return members; }

  std::shared_ptr<ChartParametrizationStrategy> clone() const override;
  // Stores the mesh, then hands it to every member in order.
  void setRawMesh(std::shared_ptr<IUVMesh> mesh) override;
  // Stores the unit, then hands it to every member in order.
  void setTextureUnit(unsigned unit) override;

  using ChartParametrizationStrategy::apply;
  // Runs every member on the chart in order, each under a child reporter worth an equal share, also
  // after a member reported failure or cancellation; returns the OR of their results. 0 without
  // members (the reporter is then not touched).
  unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // The sum of the members' estimates; 0 without members.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) override;

 private:
  std::vector<std::shared_ptr<ChartParametrizationStrategy>> members;
};

}  // namespace orb::uv
