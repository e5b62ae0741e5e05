#include "unwrap/UVSetGuard.h"

#include <map>

#include "orbuv/packing/LayoutSettings.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/Unwrapper.h"

namespace orb::uv::detail {

UVSetGuard::UVSetGuard(std::shared_ptr<IUVMesh> mesh, unsigned unit)
    : m_shared(std::move(mesh)), m_mesh(*m_shared), m_unit(unit) {}

UVSetGuard::~UVSetGuard() {
  try {
    undo();
  } catch (...) {
    // Undoing only deletes arrays; nothing is left to do when that fails.
  }
}

void UVSetGuard::prepare(bool resetUVs) {
  m_mesh.buildNeighborInfo(false, true);
  if (resetUVs) utils::resetUVs(m_shared, m_unit);

  m_hadUVTriangles = m_mesh.hasUVTriangles(m_unit);
  m_hadChartIdx = m_mesh.hasChartIdxArray(m_unit);
  m_hadUVPointFeatures = m_mesh.hasUVPointFeatures(m_unit);
  m_hadTriangleFeatures = m_mesh.hasTriangleFeatureArray();
  m_recorded = true;

  if (!m_hadUVTriangles) m_mesh.createUVTriangles(m_unit, false);
  if (!m_hadChartIdx) m_mesh.createChartIdxArray(m_unit);
  if (!m_hadUVPointFeatures) m_mesh.createUVPointFeatures(m_unit);
  if (!m_hadTriangleFeatures) m_mesh.createTriangleFeatureArray();

  auto faceBoundaryEdges = std::make_shared<std::map<unsigned, unsigned>>();
  utils::collectFaceBoundaryEdges(m_shared, kFaceBoundaryUnit, faceBoundaryEdges, false, nullptr);
  m_edgeFeaturesReplaced = true;
  m_mesh.deleteEdgeFeatures();
  m_mesh.createEdgeFeatures();
  for (const auto& entry : *faceBoundaryEdges) m_mesh.addEdgeFeature(entry.first, kFaceBoundaryEdgeFeature);
}

void UVSetGuard::notePointFeaturesBeforeMerge() {
  if (!m_mesh.hasPointFeatures()) m_removePointFeatures = true;
}

void UVSetGuard::undo() {
  if (m_edgeFeaturesReplaced) m_mesh.deleteEdgeFeatures();
  m_edgeFeaturesReplaced = false;
  if (m_removePointFeatures && m_mesh.hasPointFeatures()) m_mesh.deletePointStateFeatures();
  m_removePointFeatures = false;
  if (!m_recorded) return;
  m_recorded = false;
  if (!m_hadTriangleFeatures) m_mesh.deleteTriangleFeatureArray();
  if (!m_hadUVPointFeatures) m_mesh.deleteUVPointFeatures(m_unit);
  if (!m_hadChartIdx) m_mesh.deleteChartIdxArray(m_unit);
  if (!m_hadUVTriangles) m_mesh.deleteUVTriangles(m_unit);
}

unsigned unwrapBitsOfLayout(unsigned f) {
  if (f & Cancelled) return UnwrapCancelled;
  unsigned bits = 0;
  if (f & DegenerateChart) bits |= UnwrapLayoutDegenerateChart;
  if (f & ResolutionChanged) bits |= UnwrapResolutionChanged;
  // A layout that could not place the charts leaves an unusable atlas.
  if (f & (InvalidChartBounds | PackingFailed | TextureTooSmall)) bits |= UnwrapLayoutInvalid;
  return bits;
}

}  // namespace orb::uv::detail
