#include "orbuv/tools/ChartsFromUV.h"

#include <algorithm>
#include <cstdint>

#include "orbuv/mesh/ArrayIdentities.h"
#include "orbuv/tools/BoundaryLoops.h"
#include "orbuv/tools/ChartIndices.h"

namespace orb::uv::utils {

namespace {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;

// A bit set with one bit per id 0..maxId (empty when maxId is none).
BitField bitsUpTo(unsigned maxId) { return BitField(maxId == kInvalidId ? 0 : std::size_t(maxId) + 1); }

// Moves the chart's corners of a shared UV point to a copy, walking the UV point's corners once per
// chart that shares it. Used for layouts whose corners name UV points that are freed or belong to
// another mesh point, where the grouped form below could differ.
void separateSharedUVPointsByWalk(IUVMesh& mesh, std::vector<std::shared_ptr<Chart>>& charts, unsigned unit) {
  BitField claimed = bitsUpTo(mesh.maxUVPointId());
  std::vector<unsigned> ids;
  std::vector<unsigned> corners;
  for (const std::shared_ptr<Chart>& chart : charts) {
    if (!chart || chart->uvPoints.empty()) continue;
    // The chart's set is edited below, so walk a copy of its ids.
    ids.assign(chart->uvPoints.begin(), chart->uvPoints.end());
    for (unsigned uv : ids) {
      if (uv >= claimed.size()) continue;
      if (claimed.testAndSet(uv)) continue;
      // Claimed by an earlier chart: move this chart's corners to a copy.
      corners.clear();
      for (auto it = mesh.uvPointIterator(uv, unit); !it.stop(); ++it) {
        const unsigned corner = *it;
        if (mesh.getChartIdx(IRawMesh::triangleFromEdge(corner), unit) == chart->id)
          corners.push_back(corner);
      }
      if (corners.empty()) continue;
      const unsigned copy = mesh.addUVPoint(mesh.getPointOfUVPoint(uv));
      for (unsigned corner : corners) mesh.setEdgeUVPoint(corner, copy, unit, false);
      chart->uvPoints.erase(uv);
      chart->uvPoints.insert(copy);
      // A reused id is this chart's alone from now on.
      if (copy < claimed.size()) claimed.set(copy);
    }
  }
}

// setEdgeUVPoint(corner, copy, unit, false) for a corner moving onto a copy whose corners all carry
// texture coordinate `texId` (none before the first move, which adds it with the corner's position):
// the same steps without searching the copy's corners for its texture coordinate.
void moveCornerToCopy(IUVMesh& mesh, unsigned corner, unsigned copy, unsigned unit, bool hasTexCoords,
                      unsigned& texId) {
  const unsigned old = mesh.edgeUVPoint(corner, unit);
  if (old == copy) return;
  const unsigned prev = mesh.prevEdge(corner);
  const unsigned next = mesh.nextEdge(corner);
  const unsigned h = mesh.edgeUVPoint(prev, unit);
  const unsigned m = mesh.edgeUVPoint(next, unit);
  if (hasTexCoords && texId == kInvalidId) {
    const unsigned current = mesh.edgeStartTexCoordId(corner, unit);
    const IUVMesh::Vec2f position =
        current < mesh.texCoordSlots(unit) ? mesh.texCoord(current, unit) : IUVMesh::Vec2f(0.0f, 0.0f);
    texId = mesh.addTexCoord(position, unit);
  }
  mesh.setEdgeUVPoint(corner, copy, unit, true);  // segmentation edges and the UV triangle
  if (hasTexCoords) mesh.texCoordTriIndices(corner / 3, unit)[corner % 3] = texId;
  // Corners of the triangle that shared the old UV point follow it.
  if (old == kInvalidId) return;
  if (h == old) moveCornerToCopy(mesh, prev, copy, unit, hasTexCoords, texId);
  if (m == old) moveCornerToCopy(mesh, next, copy, unit, hasTexCoords, texId);
}

// Gives every chart after the first that uses a UV point a UV point of its own: the chart with the
// smallest id keeps the shared point, each later one gets a new UV point of the same mesh point
// for its corners (with the same position). Charts are served in list order, each chart's UV points
// in ascending order, and a UV point's corners in its mesh point's corner-list order; the corners to
// move are found in one pass over the corner lists of the mesh points concerned.
void separateSharedUVPoints(IUVMesh& mesh, std::vector<std::shared_ptr<Chart>>& charts, unsigned unit) {
  const unsigned maxUV = mesh.maxUVPointId();
  if (maxUV == kInvalidId) return;
  const std::shared_ptr<orb::geometry::RawMesh> raw = mesh.rawMesh();
  const orb::geometry::RawDataArray* table =
      raw ? raw->getRawDataArray(arrays::identity(arrays::Single::UVPointToPointMap)) : nullptr;
  const orb::geometry::RawDataArray* uvTriangles =
      raw ? raw->getRawDataArray(arrays::identity(arrays::Family::UVTriangles, unit)) : nullptr;
  if (!table || !uvTriangles || uvTriangles->numElements() < mesh.triangleSlots()) {
    separateSharedUVPointsByWalk(mesh, charts, unit);
    return;
  }
  const unsigned* uvOf = uvTriangles->data<unsigned>();  // per corner; read before any move

  // The chart that keeps each UV point: the smallest chart id among its corners. The grouped form
  // needs every corner to name a UV point of the table that belongs to the corner's mesh point
  // (then a UV point's corners are exactly the corners naming it, and freed ids have none);
  // anything else is left to the walk, which follows the table as it stands.
  std::vector<unsigned> keeper(std::size_t(maxUV) + 1, kInvalidId);
  for (unsigned t : mesh.triangles()) {
    const unsigned chart = mesh.getChartIdx(t, unit);
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned uv = uvOf[3 * t + c];
      if (uv == kInvalidId) continue;
      if (uv > maxUV || !table->isValid(uv) || table->at<unsigned>(uv) != mesh.edgeStart(3 * t + c)) {
        separateSharedUVPointsByWalk(mesh, charts, unit);
        return;
      }
      keeper[uv] = std::min(keeper[uv], chart);
    }
  }

  // Mesh points with a corner in a chart other than its UV point's keeper.
  BitField pointMarked = bitsUpTo(mesh.maxPointId());
  bool any = false;
  for (unsigned t : mesh.triangles()) {
    const unsigned chart = mesh.getChartIdx(t, unit);
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned uv = uvOf[3 * t + c];
      if (uv == kInvalidId || keeper[uv] == chart) continue;
      const unsigned p = mesh.edgeStart(3 * t + c);
      if (p >= pointMarked.size()) {
        separateSharedUVPointsByWalk(mesh, charts, unit);
        return;
      }
      pointMarked.set(p);
      any = true;
    }
  }
  if (!any) return;

  // The corners to move in corner-list order, then (stable counting sorts) by UV point and by chart.
  struct Move {
    unsigned chart, uv, corner;
  };
  std::vector<Move> moves, sorted;
  for (unsigned p = 0; p < pointMarked.size(); ++p) {
    if (!pointMarked.test(p)) continue;
    for (unsigned corner : mesh.backRefs(p)) {
      const unsigned uv = uvOf[corner];
      if (uv == kInvalidId) continue;
      const unsigned chart = mesh.getChartIdx(IRawMesh::triangleFromEdge(corner), unit);
      if (keeper[uv] != chart) moves.push_back({chart, uv, corner});
    }
  }
  auto countingSort = [&](std::size_t numKeys, auto key) {
    std::vector<unsigned> start(numKeys + 1, 0);
    for (const Move& mv : moves) ++start[key(mv) + 1];
    for (std::size_t k = 0; k < numKeys; ++k) start[k + 1] += start[k];
    sorted.resize(moves.size());
    for (const Move& mv : moves) sorted[start[key(mv)]++] = mv;
    moves.swap(sorted);
  };
  countingSort(std::size_t(maxUV) + 1, [](const Move& mv) { return mv.uv; });
  countingSort(charts.size(), [](const Move& mv) { return mv.chart; });

  const bool hasTexCoords = mesh.hasTexCoords(unit);
  for (std::size_t i = 0; i < moves.size();) {
    const unsigned chartId = moves[i].chart, uv = moves[i].uv;
    const unsigned copy = mesh.addUVPoint(mesh.getPointOfUVPoint(uv));
    unsigned texId = kInvalidId;
    for (; i < moves.size() && moves[i].chart == chartId && moves[i].uv == uv; ++i)
      moveCornerToCopy(mesh, moves[i].corner, copy, unit, hasTexCoords, texId);
    Chart& chart = *charts[chartId];
    chart.uvPoints.erase(uv);
    chart.uvPoints.insert(copy);
  }
}

}  // namespace

unsigned computeChartIndices(std::shared_ptr<IUVMesh> mesh, unsigned unit) {
  if (!mesh || !mesh->hasChartIdxArray(unit) || !mesh->hasUVTriangles(unit)) return 0;
  const IUVMesh::ArrayID splitIndices = mesh->getUVTrianglesArrayID(unit);
  return orbRawMeshTools::computeChartIndices(mesh, unit, splitIndices);
}

void computeChartIndicesFromMeshTopology(std::shared_ptr<IUVMesh> mesh, unsigned unit) {
  if (!mesh || !mesh->hasChartIdxArray(unit)) return;
  IUVMesh& m = *mesh;
  for (unsigned t : m.triangles()) m.setChartIdx(t, unit, 0);

  // Each point's fan is walked once: every triangle around a reached point joins the component
  // at that moment, so a second walk would find nothing new.
  BitField pointDone = bitsUpTo(m.maxPointId());
  std::vector<unsigned> stack;
  unsigned component = 0;
  for (unsigned seed : m.triangles()) {
    if (m.getChartIdx(seed, unit) != 0) continue;
    ++component;
    m.setChartIdx(seed, unit, component);
    stack.push_back(seed);
    while (!stack.empty()) {
      const unsigned t = stack.back();
      stack.pop_back();
      const IUVMesh::Vec3u& tri = m.triangle(t);
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned p = tri[k];
        if (p >= pointDone.size() || !pointDone.testAndSet(p)) continue;
        for (unsigned e : m.backRefs(p)) {
          const unsigned u = IRawMesh::triangleFromEdge(e);
          if (!m.isValidTriangle(u) || m.getChartIdx(u, unit) != 0) continue;
          m.setChartIdx(u, unit, component);
          stack.push_back(u);
        }
      }
    }
  }
}

void createCharts(std::shared_ptr<IUVMesh> mesh, std::vector<std::shared_ptr<Chart>>& charts, unsigned unit,
                  std::function<unsigned(unsigned)> chartFunction) {
  if (!mesh) return;
  IUVMesh& m = *mesh;

  // The list holds one chart per id 0..n, empty ones included; ids beyond the bound would make it
  // exhaust memory (up to 2^32 charts) and are refused.
  const uint64_t maxChartId = maxAcceptedChartId(m.triangleSlots());

  // Chart indices: from the chart function, or computed when the unit has none yet. The function's
  // values are checked before any is written, so a refused numbering leaves the mesh as it was.
  if (chartFunction) {
    // Without an index array the values are not stored, and the list is chart 0 alone.
    const bool stored = m.hasChartIdxArray(unit);
    std::vector<unsigned> indices(m.triangleSlots(), 0);
    for (unsigned t : m.triangles()) {
      indices[t] = chartFunction(t) + 1;
      if (stored && indices[t] > maxChartId) {
        charts.clear();
        return;
      }
    }
    for (unsigned t : m.triangles()) m.setChartIdx(t, unit, indices[t]);
  } else if (m.getMaxChartId(unit) == 0) {
    if (m.hasTexCoords(unit))
      computeChartIndices(mesh, unit);
    else
      computeChartIndicesFromMeshTopology(mesh, unit);
  }

  // One new chart per index 0..n; an index array with an id above the bound gives an empty list.
  const unsigned n = m.getMaxChartId(unit);
  if (n > maxChartId) {
    charts.clear();
    return;
  }
  charts.resize(std::size_t(n) + 1);
  for (unsigned i = 0; i <= n; ++i) charts[i] = std::make_shared<Chart>(i, mesh, unit);

  // Triangles in ascending order and the UV points of their corners.
  const bool hasUVTriangles = m.hasUVTriangles(unit);
  for (unsigned t : m.triangles()) {
    Chart& chart = *charts[m.getChartIdx(t, unit)];
    chart.triangles.push_back(t);
    if (!hasUVTriangles) continue;
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned uv = m.edgeUVPoint(3 * t + c, unit);
      if (uv != kInvalidId) chart.uvPoints.insert(uv);
    }
  }

  if (hasUVTriangles && m.hasUVPointToPointMap()) separateSharedUVPoints(m, charts, unit);

  if (m.hasUVPointFeatures(unit))
    for (const std::shared_ptr<Chart>& chart : charts) updatePinnedVertices(mesh, chart, unit);
}

void createSegmentationEdges(std::shared_ptr<IUVMesh> mesh, unsigned unit,
                             std::vector<std::shared_ptr<Chart>>& charts) {
  if (!mesh) return;
  IUVMesh& m = *mesh;
  m.createSegmentationEdges(unit);
  m.createSegmentationEdgeBackRefs(unit);
  m.createSegmentationEdgeToEdgeBackRefs(unit);
  m.buildSegmentationEdgeBackRefs(unit);
  m.buildSegmentationEdgeToEdgeBackRefs(unit);
  m.createSegmentationEdgeFeatures(unit);
  m.createNormalDeviations(unit);
  if (!m.hasSegmentationEdges(unit) || !m.hasSegmentationEdgeToEdgeBackRefs(unit)) return;

  for (auto it = m.segmentationEdgesBegin(unit); it.valid(); ++it) {
    const unsigned id = *it;
    const IUVMesh::List& halfEdges = m.getSegmentationEdgeToEdgeBackRefs(id, unit);
    if (halfEdges.empty()) continue;
    const unsigned t = IRawMesh::triangleFromEdge(halfEdges[0]);
    if (t == kInvalidId) continue;
    const unsigned c = m.getChartIdx(t, unit);
    if (c < charts.size() && charts[c]) charts[c]->segmentationEdges.push_back(id);
  }
}

void deleteUVs(std::shared_ptr<IUVMesh> mesh, unsigned unit) {
  if (!mesh) return;
  mesh->deleteTexCoords(unit);
  mesh->deleteUVTriangles(unit);
  mesh->deleteChartIdxArray(unit);
  mesh->invalidateTexCoordNeighborInfo(unit);
  mesh->deleteUVPointFeatures(unit);
}

void initUVs(std::shared_ptr<IUVMesh> mesh, unsigned unit) {
  if (!mesh) return;
  mesh->createTexCoordIndices(unit);
  mesh->createChartIdxArray(unit);
  mesh->createUVTriangles(unit, false);
  mesh->createUVPointFeatures(unit);
  mesh->createTriangleFeatureArray();
}

void resetUVs(std::shared_ptr<IUVMesh> mesh, unsigned unit) {
  deleteUVs(mesh, unit);
  initUVs(mesh, unit);
}

void initTriangle2DPos(std::shared_ptr<IUVMesh> mesh) {
  if (mesh) mesh->createTriangle2DPositions();
}

void updatePinnedVertices(std::shared_ptr<const IUVMesh> mesh, std::shared_ptr<Chart> chart, unsigned unit) {
  if (!chart) return;
  chart->pinnedUVPoints.clear();
  // Pins are marks of the unit's UV point features: without them nothing is pinned.
  if (!mesh || !mesh->hasUVPointFeatures(unit) || !mesh->hasUVPointToPointMap()) return;
  const unsigned maxUV = mesh->maxUVPointId();
  if (maxUV == kInvalidId) return;
  for (unsigned uv : chart->uvPoints) {
    if (uv > maxUV) break;  // ascending: the rest are out of range too
    if (mesh->isUVPointPinned(uv, unit)) chart->pinnedUVPoints.insert(chart->pinnedUVPoints.end(), uv);
  }
}

bool validateChartConsistency(std::shared_ptr<const IUVMesh> mesh, std::shared_ptr<const Chart> chart,
                              unsigned unit) {
  if (!mesh || !chart) return false;
  const IUVMesh& m = *mesh;
  const unsigned id = chart->id;

  // 1. Every triangle carries the chart's id.
  unsigned lo = kInvalidId, hi = 0;
  for (unsigned t : chart->triangles) {
    if (!m.isValidTriangle(t) || m.getChartIdx(t, unit) != id) return false;
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  if (chart->uvPoints.empty()) return true;
  if (!m.hasUVTriangles(unit) || !m.hasUVPointToPointMap()) return false;

  // Membership in the chart's triangles, at a cost that follows the chart, not the mesh (a list of
  // one chart per triangle is checked chart by chart): a bit set over the chart's id span when the
  // triangles fill it densely enough, else a binary search in a sorted copy.
  const std::vector<unsigned>& triangles = chart->triangles;
  const std::size_t span = triangles.empty() ? 0 : std::size_t(hi - lo) + 1;
  const bool dense = span / 64 <= 4 * triangles.size();
  BitField inSpan;
  std::vector<unsigned> sorted;
  if (dense) {
    inSpan.resize(span);
    for (unsigned t : triangles) inSpan.set(t - lo);
  } else {
    sorted = triangles;
    std::sort(sorted.begin(), sorted.end());
  }
  auto inChart = [&](unsigned t) {
    if (triangles.empty() || t < lo || t > hi) return false;
    return dense ? inSpan.test(t - lo) : std::binary_search(sorted.begin(), sorted.end(), t);
  };

  // 2. Every UV point has a corner; 3. every corner lies in one of the chart's triangles.
  const unsigned maxUV = m.maxUVPointId();
  for (unsigned uv : chart->uvPoints) {
    if (maxUV == kInvalidId || uv > maxUV) return false;
    auto it = m.uvPointIterator(uv, unit);
    if (it.stop()) return false;
    for (; !it.stop(); ++it)
      if (!inChart(IRawMesh::triangleFromEdge(*it))) return false;
  }
  return true;
}

void convertRMTexCoordIdsIntoRMVertexIds(std::shared_ptr<const IUVMesh> mesh,
                                         const std::vector<unsigned>& texCoordIds,
                                         std::vector<unsigned>& corners, unsigned unit,
                                         const orb::geometry::BitField& uvPointFilter) {
  if (corners.capacity() < texCoordIds.size()) corners.reserve(texCoordIds.size());
  if (!mesh || !mesh->hasTexCoords(unit) || texCoordIds.empty()) return;
  const IUVMesh& m = *mesh;

  const unsigned maxId = m.maxTexCoordId(unit);
  BitField listed = bitsUpTo(maxId);
  bool any = false;
  for (unsigned id : texCoordIds) {
    if (id >= listed.size()) continue;  // not a texture coordinate of the unit
    listed.set(id);
    any = true;
  }
  if (!any) return;

  const bool filterByUVPoint = m.hasUVTriangles(unit);
  for (unsigned t : m.triangles()) {
    const IUVMesh::Vec3u ids = m.triangleTexCoordIndices(t, unit);
    for (unsigned c = 0; c < 3; ++c) {
      if (!listed.test(ids[c])) continue;
      const unsigned corner = 3 * t + c;
      if (filterByUVPoint && !uvPointFilter.test(m.edgeUVPoint(corner, unit))) continue;
      corners.push_back(corner);
    }
  }
}

void collectAdjacentChartIds(std::shared_ptr<const IUVMesh> mesh, const std::vector<unsigned>& edges,
                             unsigned unit, std::set<std::pair<unsigned, unsigned>>& pairs) {
  if (!mesh || !mesh->hasChartIdxArray(unit)) return;
  orbRawMeshTools::collectAdjacentChartIds(mesh, edges, unit, pairs);
}

void collectFaceBoundaryEdges(std::shared_ptr<const IUVMesh> mesh, unsigned unit,
                              std::shared_ptr<std::map<unsigned, unsigned>> seams,
                              const std::set<unsigned>& faceIds, bool withBoundary,
                              orb::geometry::Body* body) {
  if (!mesh || !seams || !mesh->hasTriangleFaceIdxArray()) return;
  orbRawMeshTools::collectFaceBoundaryEdges(mesh, unit, std::move(seams), faceIds, withBoundary, body);
}

void collectFaceBoundaryEdges(std::shared_ptr<const IUVMesh> mesh, unsigned unit,
                              std::shared_ptr<std::map<unsigned, unsigned>> seams, bool withBoundary,
                              orb::geometry::Body* body) {
  collectFaceBoundaryEdges(std::move(mesh), unit, std::move(seams), std::set<unsigned>(), withBoundary, body);
}

}  // namespace orb::uv::utils
