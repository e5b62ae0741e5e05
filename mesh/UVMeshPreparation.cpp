// Mesh preparation (welding, splitting shared texture coordinates, face borders) and the UV fan
// checks around mesh points.

#include <cfloat>
#include <vector>

#include "orbuv/mesh/UVMesh.h"

namespace orb::uv {

using orb::geometry::BitField;
using orb::geometry::IdSpan;

// ---- preparation -----------------------------------------------------------------------------------

void UVMesh::weldPoints(float tolerance, std::function<bool()> cancel) {
  buildNeighborInfo(true, true);
  mergePoints(FLT_EPSILON, 1, false, false, FLT_EPSILON, kInvalidId, true, false, cancel);
  // A cancel keeps the merges done so far and skips the split, so mesh points may still share
  // texture coordinates afterwards.
  if (cancel && cancel()) return;
  mergePoints(tolerance, 7, false, false, FLT_EPSILON, kInvalidId, true, false, cancel);
  if (cancel && cancel()) return;
  // Ownership of a coordinate is decided per mesh point, so the split has to run on the points
  // that remain after both merges.
  splitSharedTexCoords();
}

// The first mesh point that uses a texture coordinate keeps it; every later point gets a copy of
// its own.
void UVMesh::splitSharedTexCoords() {
  for (unsigned s = 0; s < numTexCoordSets(); ++s) {
    if (!hasTexCoords(s) || numTexCoords(s) == 0) continue;
    const unsigned maxId = maxTexCoordId(s);
    if (maxId == kInvalidId) continue;
    const unsigned size = maxId + 1;
    // `earlier` collects ids owned by any point visited so far in this set; `current` holds only
    // those owned by the point being visited, so its further corners keep them.
    BitField earlier(size), current(size);
    // Copy made at the current point for a coordinate of an earlier point (reset after each point).
    std::vector<unsigned> copyOf(size, kInvalidId);
    std::vector<unsigned> copied;
    for (auto it = pointStart(); it.valid(); ++it) {
      const IdSpan corners = backRefs(*it);
      for (unsigned k : corners) {
        const unsigned t = edgeStartTexCoordId(k, s);
        if (t >= size || current[t]) continue;
        // If points A and B both use id 5 on two corners each, A keeps 5. B's first corner makes a
        // copy, say 9, and its second corner finds 9 here instead of adding another.
        if (copyOf[t] != kInvalidId) {
          texCoordTriIndices(k / 3, s)[k % 3] = copyOf[t];
        } else if (earlier[t]) {
          // Held by value, so adding to the coordinate table cannot disturb what is being copied.
          const Vec2f value = texCoord(t, s);
          const unsigned c = addTexCoord(value, s);
          copyOf[t] = c;
          copied.push_back(t);
          texCoordTriIndices(k / 3, s)[k % 3] = c;
        } else {
          earlier.set(t);
          current.set(t);
        }
      }
      // A corner that set a bit kept its id, so rereading the corners finds each set bit without
      // clearing the whole field.
      for (unsigned k : corners) {
        const unsigned t = edgeStartTexCoordId(k, s);
        if (t < size) current.unset(t);
      }
      for (unsigned t : copied) copyOf[t] = kInvalidId;
      copied.clear();
    }
  }
}

void UVMesh::createFaceBorderEdgeFeatures(unsigned feature) {
  if (!hasTriangleFaceIdxArray()) return;
  buildNeighborInfo(false, true);
  createEdgeFeatures();
  for (auto it = triangleStart(); it.valid(); ++it) {
    const unsigned t = *it;
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e) {
      const unsigned g = neighbor(e);
      if (regularNeighbor(g)) {
        if (getTriangleFaceIdx(triangleFromEdge(g)) != getTriangleFaceIdx(t)) {
          // Both half edges carry the feature, so the border is found from either triangle.
          setEdgeFeature(e, feature);
          setEdgeFeature(g, feature);
        }
      } else if (boundaryNeighbor(g)) {
        setEdgeFeature(e, feature);
      }
    }
  }
}

// ---- fans ------------------------------------------------------------------------------------------------

bool UVMesh::isUVPointManifold(unsigned uv, unsigned unit, std::vector<unsigned>& seamEdges,
                               unsigned chart) const {
  // The verdict belongs to the mesh point under `uv`: all UV points of one mesh point get the same
  // answer.
  if (!hasUVPointToPointMap() || !hasUVTriangles(unit)) return true;
  if (uv >= m_uvPointToPointMap->numElements()) return true;
  const unsigned p = getPointOfUVPoint(uv);
  if (p == kInvalidId) return true;
  const IdSpan corners = backRefs(p);
  if (chart != kInvalidId) {
    bool inChart = false;
    for (unsigned f : corners)
      if (getChartIdx(triangleFromEdge(f), unit) == chart) {
        inChart = true;
        break;
      }
    if (!inChart) return true;
  }

  unsigned cuts = 0;
  // The list may already hold edges of other points; this mark lets a passing point drop only its
  // own entries.
  const std::size_t firstRecorded = seamEdges.size();
  for (unsigned f : corners) {
    const unsigned g = neighbor(f);
    if (f == kInvalidId || g == kInvalidId || nonmanifoldNeighbor(g, true)) continue;
    if (chart != kInvalidId) {
      const bool fIn = getChartIdx(triangleFromEdge(f), unit) == chart;
      // A neighbour value can be a marker instead of an edge, so it is tested before a triangle is
      // derived from it.
      const bool gIn = regularNeighbor(g) && getChartIdx(triangleFromEdge(g), unit) == chart;
      if (!fIn && !gIn) continue;
    }
    if (boundaryNeighbor(g)) {
      ++cuts;  // a mesh boundary counts but is never recorded
      continue;
    }
    if (!regularNeighbor(g)) continue;  // any other marker: no UV points to read
    // f starts at the mesh point and g at the far end, so this compares the far end's UV points on
    // both sides. A split only at the mesh point itself is no cut.
    if (edgeEndUVPoint(f, unit) != edgeUVPoint(g, unit)) {
      ++cuts;
      seamEdges.push_back(f);
      seamEdges.push_back(g);
    }
  }
  // One seam running through an inner point gives 2 cuts and passes; three seams meeting there
  // give 3, fail, and leave six edge ids in the list.
  if (cuts < 3) {
    seamEdges.resize(firstRecorded);  // nothing is appended
    return true;
  }
  return false;
}

bool UVMesh::checkManifoldUVPoints(unsigned unit) const {
  if (!hasUVPointToPointMap()) return true;
  std::vector<unsigned> scratch;
  const orb::geometry::RawDataArray* table = m_uvPointToPointMap;
  for (unsigned uv = table->firstValid(); uv != kInvalidId; uv = table->nextValid(uv + 1)) {
    scratch.clear();
    if (!isUVPointManifold(uv, unit, scratch, kInvalidId)) return false;
  }
  return true;
}

std::vector<unsigned> UVMesh::collectNonManifoldUVPointEdges(unsigned unit, unsigned chart) const {
  std::vector<unsigned> result;
  if (!hasUVPointToPointMap() || !hasNeighbors()) return result;
  const orb::geometry::RawDataArray* table = m_uvPointToPointMap;
  // Edges can appear repeatedly in the result, since each UV point of a failing mesh point appends
  // the same ones.
  for (unsigned uv = table->firstValid(); uv != kInvalidId; uv = table->nextValid(uv + 1))
    isUVPointManifold(uv, unit, result, chart);
  return result;
}

unsigned UVMesh::fillSmallHole(const std::vector<unsigned>& boundaryEdges,
                               std::vector<unsigned>& newTriangles, unsigned& newPoint) {
  // Everything is checked before anything changes.
  for (unsigned e : boundaryEdges)
    if (!boundaryEdge(e)) return kInvalidId;
  // Tested before the fill because addUVPoint() needs the table.
  if (!hasUVPointToPointMap()) return kInvalidId;
  newPoint = kInvalidId;
  // An invalid return does not prove the mesh is unchanged: it also covers a fill that added no
  // point.
  if (!IRawMesh::fillSmallHole(boundaryEdges, newTriangles, newPoint) || newPoint == kInvalidId)
    return kInvalidId;
  return addUVPoint(newPoint);
}

}  // namespace orb::uv
