/*
 * Resolves chart overlaps by delegating to one of two owned strategies, picked from the mesh's
 * index layout and the texture unit. Setting the mesh or the unit picks again, while apply and
 * getNewCharts forward to the current pick. Until a mesh is set there is no pick, and apply
 * returns 0.
 */
#include "orbuv/overlap/GenericOverlapResolution.h"

#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/overlap/MaxAvgChartSizeOverlapResolution.h"
#include "orbuv/overlap/RestrictedOverlapResolution.h"

namespace orb::uv {

GenericOverlapResolution::GenericOverlapResolution()
    : restricted(std::make_shared<RestrictedOverlapResolution>()),
      maxAvg(std::make_shared<MaxAvgChartSizeOverlapResolution>()) {}

// The copy gets its own clones, so the two objects share no strategy state. The static casts rely
// on clone() keeping the concrete type.
GenericOverlapResolution::GenericOverlapResolution(const GenericOverlapResolution& other)
    : OverlapResolutionStrategy(other),
      restricted(std::static_pointer_cast<RestrictedOverlapResolution>(other.restricted->clone())),
      maxAvg(std::static_pointer_cast<MaxAvgChartSizeOverlapResolution>(other.maxAvg->clone())) {
  textureUnit = kInvalidId;
}

GenericOverlapResolution::~GenericOverlapResolution() = default;

bool GenericOverlapResolution::suitsRestricted(const IUVMesh& m, unsigned unit) {
  return m.hasTriangleFaceIdxArray() &&
         m.hasExplicitTexCoordIndices(RestrictedOverlapResolution::kReferenceUnit) &&
         unit != RestrictedOverlapResolution::kReferenceUnit;
}

void GenericOverlapResolution::choose() {
  if (!mesh) {
    current.reset();
    return;
  }
  std::shared_ptr<OverlapResolutionStrategy> chosen;
  if (suitsRestricted(*mesh, textureUnit))
    chosen = restricted;
  else
    chosen = maxAvg;
  // Moving between two non-reference units, for example, keeps the same strategy and mesh, so the
  // mesh is not handed over again.
  if (chosen == current && chosen->getRawMesh() == mesh) return;
  current = chosen;
  current->setRawMesh(mesh);
}

void GenericOverlapResolution::setRawMesh(std::shared_ptr<IUVMesh> m) {
  mesh = std::move(m);
  // Defeats the early return in choose(), so the strategy receives the mesh even when the pointer
  // is unchanged.
  current.reset();
  choose();
}

void GenericOverlapResolution::setTextureUnit(unsigned unit) {
  textureUnit = unit;
  // Both strategies get the unit before choose(), so either pick already has it.
  restricted->setTextureUnit(unit);
  maxAvg->setTextureUnit(unit);
  choose();
}

int GenericOverlapResolution::apply(const ChartList& charts, const std::set<unsigned>& fixedChartIds,
                                    std::shared_ptr<UnwrapProgressReporter> reporter) {
  return current ? current->apply(charts, fixedChartIds, std::move(reporter)) : 0;
}

int GenericOverlapResolution::apply(std::shared_ptr<Chart> chart,
                                    std::shared_ptr<UnwrapProgressReporter> reporter) {
  return current ? current->apply(std::move(chart), std::move(reporter)) : 0;
}

void GenericOverlapResolution::setChartParamStrategy(std::shared_ptr<ChartParametrizationStrategy> s) {
  maxAvg->setChartParamStrategy(s);
  // Must come last, since the move empties s.
  restricted->setChartParamStrategy(std::move(s));
}

std::shared_ptr<OverlapResolutionStrategy> GenericOverlapResolution::clone() const {
  return std::make_shared<GenericOverlapResolution>(*this);
}

const ChartList& GenericOverlapResolution::getNewCharts() const {
  return current ? current->getNewCharts() : newCharts;
}

std::uint64_t GenericOverlapResolution::getNumStepsEstimate(std::shared_ptr<IUVMesh>) { return 1; }

}  // namespace orb::uv
