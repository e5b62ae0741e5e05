/*
 * Runs several parametrization strategies in insertion order behind the interface of a single one.
 * Mesh and texture unit are stored in the base and forwarded to the members present at that
 * moment, so append members before setting them. Applying then hands the same chart to each member
 * in turn and merges their result flags.
 */
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"

#include "orbuv/unwrap/UnwrapProgressReporter.h"

namespace orb::uv {

ChartParametrizationStrategyCollection::ChartParametrizationStrategyCollection() = default;

ChartParametrizationStrategyCollection::ChartParametrizationStrategyCollection(
    const ChartParametrizationStrategyCollection& other)
    : ChartParametrizationStrategy(other) {
  members.reserve(other.members.size());
  // Cloning gives the copy its own members, whereas an appended strategy stays shared with the
  // caller.
  for (const auto& member : other.members) members.push_back(member->clone());
}

ChartParametrizationStrategyCollection::~ChartParametrizationStrategyCollection() = default;

void ChartParametrizationStrategyCollection::appendStrategy(
    std::shared_ptr<ChartParametrizationStrategy> strategy) {
  // Null is dropped here because the loops over members dereference without a check.
  if (strategy) members.push_back(std::move(strategy));
}

std::shared_ptr<ChartParametrizationStrategy> ChartParametrizationStrategyCollection::clone() const {
  return std::make_shared<ChartParametrizationStrategyCollection>(*this);
}

void ChartParametrizationStrategyCollection::setRawMesh(std::shared_ptr<IUVMesh> m) {
  ChartParametrizationStrategy::setRawMesh(m);
  for (const auto& member : members) member->setRawMesh(m);
}

void ChartParametrizationStrategyCollection::setTextureUnit(unsigned unit) {
  ChartParametrizationStrategy::setTextureUnit(unit);
  for (const auto& member : members) member->setTextureUnit(unit);
}

unsigned ChartParametrizationStrategyCollection::apply(std::shared_ptr<Chart> chart,
                                                       std::shared_ptr<UnwrapProgressReporter> reporter) {
  unsigned result = 0;
  if (members.empty()) return result;
  // Equal shares whatever the members' step estimates: four members get 0.25 each. The early
  // return above keeps the divisor nonzero.
  const double share = 1.0 / static_cast<double>(members.size());
  for (const auto& member : members) {
    auto child = UnwrapProgressReporter::createChildProgressReporter(reporter, share, false);
    // Flags accumulate by OR, so 1 and 4 give 5, and no result stops later members.
    result |= member->apply(chart, child);
  }
  return result;
}

std::uint64_t ChartParametrizationStrategyCollection::getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) {
  std::uint64_t steps = 0;
  for (const auto& member : members) steps += member->getNumStepsEstimate(mesh);
  return steps;
}

}  // namespace orb::uv
