/*
 * Picks two far-apart UV points of a chart as pins, and breaks a chart into connected pieces that
 * become charts of their own. The pieces travel between the functions through the mesh's chart
 * index per triangle: splitIntoConnectedComponents writes the labels and splitChart reads them.
 * splitChart leaves index 0 in the given chart, so the part to keep must carry 0 before the call.
 * findPinVertices is independent of the two and leaves its last distances in the mesh's geodesic
 * array.
 */
#include "orbuv/segmentation/ChartSplitting.h"

#include <cfloat>
#include <map>
#include <set>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/Geodesics.h"

namespace orb::uv {

namespace {

// The UV point of a corner, none for a corner beyond the triangle slots.
inline unsigned cornerUV(const IUVMesh& mesh, unsigned t, unsigned c, unsigned unit) {
  return t < mesh.triangleSlots() ? mesh.edgeUVPoint(3 * t + c, unit) : kInvalidId;
}

// The mesh point of a UV point, none when it has none or lies beyond the table.
inline unsigned pointOfUV(const IUVMesh& mesh, unsigned uv) {
  const unsigned maxUv = mesh.maxUVPointId();
  // The table may have no ids at all, so that case is ruled out before the range comparison and
  // the lookup.
  if (maxUv == kInvalidId || uv > maxUv) return kInvalidId;
  const unsigned p = mesh.getPointOfUVPoint(uv);
  return mesh.isValidPoint(p) ? p : kInvalidId;
}

// Rebuilds the pinned set from the mesh's pin flags for the chart's current uvPoints, so that set
// must be final before the call.
void collectPins(const IUVMesh& mesh, Chart& chart, unsigned unit) {
  chart.pinnedUVPoints.clear();
  const unsigned maxUv = mesh.maxUVPointId();
  for (unsigned uv : chart.uvPoints)
    if (uv <= maxUv && mesh.isUVPointPinned(uv, unit)) chart.pinnedUVPoints.insert(uv);
}

}  // namespace

void findPinVertices(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart, unsigned& pin1,
                     unsigned& pin2, unsigned unit) {
  // On an early return both pins name the caller's start point, so equal pins mean that no pair
  // was found.
  pin2 = pin1;
  if (!mesh || !chart || unit >= kNumTextureUnits || !mesh->hasUVTriangles(unit) ||
      !mesh->hasGeodesicDistances(unit))
    return;
  const unsigned maxUv = mesh->maxUVPointId();
  float best = 0.0f;
  // Repeated sweeps: the far point of one sweep is the source of the next, until the distance
  // stops growing. Starting at A, with B at 5, then C at 8 from B, then B again at 8 from C, the
  // third sweep gains nothing and leaves pin2 = C and pin1 = B.
  while (true) {
    pin2 = pin1;
    const unsigned source = pointOfUV(*mesh, pin2);
    if (source == kInvalidId) return;
    utils::computeGeodesicDistance(mesh, chart, {pin2}, unit, {}, {});
    const orb::geometry::RawDataArray* dist = mesh->getGeodesicDistances(unit);
    const IUVMesh::Vec3f origin = mesh->point(source);
    float e = 0.0f, f = -FLT_MAX;
    for (unsigned h : chart->uvPoints) {
      if (h > maxUv || h >= dist->numElements()) continue;
      const float d = dist->at<float>(h);
      // Unreached UV points (another piece, or without corners) are never pins.
      if (!(d < FLT_MAX) || !(d > e)) continue;
      const unsigned p = pointOfUV(*mesh, h);
      if (p == kInvalidId) continue;
      const IUVMesh::Vec3f v = mesh->point(p) - origin;
      const float w = v.x * v.x + v.y * v.y + v.z * v.z;
      // A candidate must beat the last one along the surface and be no nearer in a straight line,
      // so the result depends on the order of uvPoints and need not be the geodesically farthest
      // point.
      if (w >= f) {
        e = d;
        f = w;
        pin1 = h;
      }
    }
    // Going on only after a strict gain keeps two mutually farthest points from swapping places
    // forever.
    if (!(e > best)) return;
    best = e;
  }
}

// Flood-fills the chart over its segmentation edges and returns the first label above those given
// out. Without keepId and with firstNewId 5, three pieces get 0, 5 and 6 and the result is 7; a
// single piece gives 5. With keepId only the triangles of that index are relabelled, and the first
// piece keeps it.
unsigned splitIntoConnectedComponents(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart,
                                      unsigned unit, unsigned firstNewId, unsigned keepId) {
  const unsigned noPiece = keepId != kInvalidId ? firstNewId : 0u;
  if (!mesh || !chart || unit >= kNumTextureUnits || !mesh->hasUVTriangles(unit) ||
      !mesh->hasSegmentationEdges(unit) || !mesh->hasSegmentationEdgeBackRefs(unit) ||
      !mesh->hasSegmentationEdgeToEdgeBackRefs(unit))
    return noPiece;
  IUVMesh& m = *mesh;
  const unsigned slots = m.triangleSlots();
  for (unsigned t : chart->triangles)
    if (keepId == kInvalidId || m.getChartIdx(t, unit) == keepId) m.setChartIdx(t, unit, kInvalidId);

  unsigned label = keepId == kInvalidId ? 0u : keepId;
  bool any = false;
  std::vector<unsigned> work;
  for (unsigned start : chart->triangles) {
    if (start >= slots || m.getChartIdx(start, unit) != kInvalidId) continue;
    any = true;
    m.setChartIdx(start, unit, label);
    work.push_back(start);
    while (!work.empty()) {
      const unsigned t = work.back();
      work.pop_back();
      for (unsigned c = 0; c < 3; ++c) {
        const unsigned edge = m.findSegmentationEdge(3 * t + c, unit);
        if (edge == kInvalidId) continue;
        for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(edge, unit)) {
          const unsigned other = orb::geometry::IRawMesh::triangleFromEdge(h);
          // The fill is bounded by the indices, not by the chart's triangle list: a neighbour that
          // carries an index already, from this fill or another chart, stops it.
          if (other >= slots || m.getChartIdx(other, unit) != kInvalidId) continue;
          m.setChartIdx(other, unit, label);
          work.push_back(other);
        }
      }
    }
    label = (label == keepId || label == 0) ? firstNewId : label + 1;
  }
  if (!any) return noPiece;
  return label == keepId ? firstNewId : label;
}

// Expects the triangles to be labelled. New charts are appended to out in the order in which their
// index first turns up in the triangle list, not in index order.
void splitChart(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart,
                std::vector<std::shared_ptr<Chart>>& out, unsigned unit, bool pushInput) {
  if (!mesh || !chart || unit >= kNumTextureUnits || !mesh->hasUVTriangles(unit)) return;
  IUVMesh& m = *mesh;

  // 1. The chart indices under which each UV point occurs.
  std::map<unsigned, std::set<unsigned>> indices;
  std::size_t numKept = 0;
  for (unsigned t : chart->triangles) {
    const unsigned index = m.getChartIdx(t, unit);
    if (index == 0) ++numKept;
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned uv = cornerUV(m, t, c, unit);
      if (uv != kInvalidId) indices[uv].insert(index);
    }
  }

  // 2. A UV point shared by several indices stays with the smallest; each other index gets a copy.
  const bool withFeatures = m.hasUVPointFeatures(unit);
  std::vector<unsigned> corners;
  for (const auto& [uv, set] : indices) {
    if (set.size() < 2) continue;
    // A copy needs a mesh point to belong to; without one the UV point stays shared between the
    // pieces.
    const unsigned point = pointOfUV(m, uv);
    if (point == kInvalidId) continue;
    const bool pinned = withFeatures && m.isUVPointPinned(uv, unit);
    corners.clear();
    // The corners are gathered before the first of them is moved to a copy, so the walk around the
    // UV point does not run over corners that are changing.
    for (auto it = m.uvPointIterator(uv, unit); !it.stop(); ++it) corners.push_back(*it);
    // The set is sorted, so its first entry is the smallest index and keeps the original. For
    // indices 0, 5 and 6 two copies are made, one for 5 and one for 6.
    for (auto index = std::next(set.begin()); index != set.end(); ++index) {
      const unsigned copy = m.addUVPoint(point);
      if (pinned) m.setUVPointPinned(copy, true, unit);
      for (unsigned k : corners)
        if (m.getChartIdx(k / 3, unit) == *index) m.setEdgeUVPoint(k, copy, unit, false);
    }
  }

  // 3. and 4. The chart becomes chart 0; every other index moves to a new chart.
  chart->id = 0;
  if (pushInput) out.push_back(chart);
  std::map<unsigned, std::shared_ptr<Chart>> created;
  std::vector<unsigned> kept;
  kept.reserve(numKept);
  // Corners are read again here because step 2 may have given them new UV points; the sets
  // gathered earlier would be out of date.
  for (unsigned t : chart->triangles) {
    const unsigned index = m.getChartIdx(t, unit);
    if (index == 0) {
      kept.push_back(t);
      continue;
    }
    std::shared_ptr<Chart>& target = created[index];
    if (!target) {
      target = std::make_shared<Chart>(index, mesh, unit);
      out.push_back(target);
    }
    target->principalDirection = chart->principalDirection;
    target->triangles.push_back(t);
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned uv = cornerUV(m, t, c, unit);
      if (uv != kInvalidId) target->uvPoints.insert(uv);
    }
  }

  // 5. The chart keeps the index-0 triangles and their UV points.
  chart->triangles = std::move(kept);
  chart->uvPoints.clear();
  for (unsigned t : chart->triangles)
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned uv = cornerUV(m, t, c, unit);
      if (uv != kInvalidId) chart->uvPoints.insert(uv);
    }
  if (withFeatures) {
    collectPins(m, *chart, unit);
    for (auto& entry : created) collectPins(m, *entry.second, unit);
  }
}

}  // namespace orb::uv
