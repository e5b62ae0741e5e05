#include "orbuv/unwrap/ChartMergingStrategy.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartsFromUV.h"

namespace orb::uv {

// ---- ChartMergingStrategy ------------------------------------------------------------------------

ChartMergingStrategy::ChartMergingStrategy() = default;

ChartMergingStrategy::ChartMergingStrategy(const ChartMergingStrategy&) {}

ChartMergingStrategy::~ChartMergingStrategy() = default;

void ChartMergingStrategy::setRawMeshAndTexUnit(std::shared_ptr<IUVMesh> m, unsigned unit) {
  mesh = std::move(m);
  textureUnit = unit;
  fixedCharts = orb::geometry::BitField();
  if (!mesh) return;
  // One bit per chart id, up to the largest id that a chart list can hold (createCharts refuses
  // larger ones), so a stray index does not inflate the bit field.
  const std::uint64_t maxChartId =
      std::min<std::uint64_t>(mesh->getMaxChartId(unit), utils::maxAcceptedChartId(mesh->triangleSlots()));
  fixedCharts.resize(std::size_t(maxChartId) + 1);
  mesh->createPointFeatures();
}

void ChartMergingStrategy::setCutEdgeToMergeIds(const std::vector<unsigned>& edges) {
  cutEdgeToMergeIds = edges;
}

void ChartMergingStrategy::setFixedChartIds(const std::set<unsigned>& ids) {
  fixedCharts.unsetAll();
  for (unsigned id : ids)
    if (id < fixedCharts.size()) fixedCharts.set(id);
}

void ChartMergingStrategy::setFixedChartIds(const std::vector<unsigned>& ids) {
  fixedCharts.unsetAll();
  for (unsigned id : ids)
    if (id < fixedCharts.size()) fixedCharts.set(id);
}

void ChartMergingStrategy::setValidMergeEdges(const std::vector<unsigned>& edges) {
  validMergeEdges = orb::geometry::BitField();
  if (!mesh) return;
  // maxEdgeId of an empty mesh is none, so the size wraps to 0 bits.
  validMergeEdges.resize(std::size_t(unsigned(mesh->maxEdgeId() + 1)));
  for (unsigned e : edges)
    if (e < validMergeEdges.size()) validMergeEdges.set(e);
}

unsigned ChartMergingStrategy::merge() {
  // Charts are read through the unit's UV triangles; without them there is nothing to merge.
  if (!mesh || !mesh->hasUVTriangles(textureUnit)) return 1;
  ChartList charts;
  utils::createCharts(mesh, charts, textureUnit, std::function<unsigned(unsigned)>());
  bool anyTriangles = false;
  for (const auto& chart : charts)
    if (chart && !chart->triangles.empty()) anyTriangles = true;
  if (!anyTriangles) return 1;

  // Point features needed by the merge but absent on the mesh live only for this call, also when
  // mergeCharts throws.
  struct PointFeatureScope {
    IUVMesh* mesh = nullptr;
    ~PointFeatureScope() {
      if (mesh) mesh->deletePointStateFeatures();
    }
  } scope;
  if (!mesh->hasPointFeatures()) {
    mesh->createPointFeatures();
    scope.mesh = mesh.get();
  }
  return mergeCharts(charts);
}

}  // namespace orb::uv
