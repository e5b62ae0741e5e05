/*
 * Answers questions about lists of half-edges and triangles, and prunes or rescales the texture
 * coordinates of a unit. Functions that collect ids add to the caller's container without clearing
 * it, so results of several calls can be gathered in one place. A half-edge id doubles as the id
 * of the corner it starts at, which is how the edge queries reach points and texture coordinates.
 * The overlap query relies on a hash table that the caller has already filled with UV triangles.
 */
#include "orbuv/tools/EdgeSets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_set>

#include "orbuv/mesh/SpatialHashTables.h"
#include "orbuv/tools/MeshMeasures.h"
#include "orbuv/tools/TriangleOverlap.h"
#include "tools/EdgeSetsInternal.h"
#include "tools/MeshMeasuresDetail.h"
#include "tools/TriangleOverlapDetail.h"

namespace orbRawMeshTools {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using orb::math::Vec2;
using orb::math::Vec3;

namespace {

// Three half-edges belong to each triangle slot: id 7 is corner 1 of triangle 2 and needs at least
// 3 slots. A slot in range says nothing about whether its triangle is still in use.
inline bool isHalfEdge(const IRawMesh& m, unsigned e) { return e / 3 < m.triangleSlots(); }

// Compares point ids only, so a triangle with three different points at the same position still
// counts as non-degenerate.
inline bool nonDegenerate(const IRawMesh& m, unsigned e) {
  const Vec3<unsigned>& t = m.triangle(e / 3);
  return t.x != t.y && t.y != t.z && t.z != t.x;
}

}  // namespace

void computeAssocEdgeMap(std::shared_ptr<const IRawMesh> mesh, const std::vector<unsigned int>& halfEdges,
                         std::map<unsigned int, unsigned int>& numbers) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  unsigned n = 0;
  for (unsigned e : halfEdges) {
    if (m.regularEdge(e)) {
      // insert keeps an existing entry, so the first number given to a half-edge stands, while n
      // advances regardless. Listing e, its neighbor and then a boundary edge f gives 0 to the
      // first two and 2 to f, so the numbers may have gaps.
      numbers.insert({e, n});
      numbers.insert({m.neighbor(e), n});
      ++n;
    } else if (m.boundaryEdge(e)) {
      numbers.insert({e, n});
      ++n;
    }
  }
}

bool containsNeighboredEdges(std::shared_ptr<const IRawMesh> mesh,
                             const std::vector<unsigned int>& halfEdges) {
  if (!mesh) return false;
  const IRawMesh& m = *mesh;
  // Marks of the half-edges opposite to those seen so far; a hash set, so that a short list costs
  // nothing per mesh element.
  std::unordered_set<unsigned> marked;
  marked.reserve(2 * halfEdges.size());
  std::vector<unsigned> opposite;
  for (unsigned e : halfEdges) {
    if (!isHalfEdge(m, e)) continue;
    // The test comes before this edge's own marks are added. After an edge from 5 to 8, the
    // half-edges from 8 to 5 are marked, and whichever of a pair is listed second gives the
    // result, so the order of the list does not matter.
    if (marked.count(e)) return true;
    opposite.clear();
    m.findEdges(m.edgeEnd(e), m.edgeStart(e), opposite);
    marked.insert(opposite.begin(), opposite.end());
  }
  return false;
}

void convertEdgeIdsIntoPointIds(std::shared_ptr<const IRawMesh> mesh,
                                const std::vector<unsigned int>& halfEdges, std::set<unsigned int>& points) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  for (unsigned e : halfEdges) {
    if (!isHalfEdge(m, e)) continue;
    points.insert(m.edgeStart(e));
    points.insert(m.edgeEnd(e));
  }
}

void convertEdgeIdsIntoTexCoordIds(std::shared_ptr<const IRawMesh> mesh,
                                   const std::vector<unsigned int>& halfEdges,
                                   std::set<unsigned int>& texCoordIds, unsigned int unit) {
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  const IRawMesh& m = *mesh;
  for (unsigned e : halfEdges) {
    if (!isHalfEdge(m, e)) continue;
    // The two ends are read as corners of the half-edge's own triangle. On a UV seam the ids used
    // by the triangle across the edge are therefore not collected.
    for (unsigned c : {e, IRawMesh::nextEdge(e)}) {
      const unsigned id = detail::cornerTexCoordId(m, c, unit);
      if (id != kInvalidId) texCoordIds.insert(id);
    }
  }
}

void findNonDegenTriangleEdges(std::shared_ptr<const IRawMesh> mesh, const unsigned int& from,
                               const unsigned int& to, orb::geometry::Array<unsigned int>& out,
                               bool firstOnly) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  for (unsigned e : m.backRefs(from)) {
    if (m.edgeEnd(e) != to || !nonDegenerate(m, e)) continue;
    out.push_back(e);
    if (firstOnly) return;
  }
}

void findNonDegenTriangleEdges(std::shared_ptr<const IRawMesh> mesh,
                               const orb::geometry::Array<unsigned int>& in,
                               orb::geometry::Array<unsigned int>& out, bool firstOnly) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  // Copied first: in and out may be the same array.
  const std::vector<unsigned> listed(in.begin(), in.end());
  for (unsigned e : listed) {
    if (!isHalfEdge(m, e) || !nonDegenerate(m, e)) continue;
    out.push_back(e);
    if (firstOnly) return;
  }
}

void deleteUnusedTexCoords(std::shared_ptr<IRawMesh> mesh, unsigned int unit) {
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  IRawMesh& m = *mesh;
  const unsigned maxId = m.maxTexCoordId(unit);
  if (maxId == kInvalidId) return;  // no valid coordinate
  BitField used(std::size_t(maxId) + 1);
  for (unsigned t : m.triangles()) {
    const Vec3<unsigned>& ids = m.texCoordTriIndices(t, unit);
    // The bound also keeps out corners without a coordinate, whose invalid id would lie beyond the
    // bit field.
    for (unsigned k = 0; k < 3; ++k)
      if (ids[k] <= maxId) used.set(ids[k]);
  }
  std::vector<unsigned> unused;
  // Ids are gathered first and removed afterwards, so the coordinates do not change under the
  // running iterator.
  for (auto it = m.texCoordStart(unit); it.valid(); ++it)
    if (*it > maxId || !used[*it]) unused.push_back(*it);
  for (unsigned id : unused) m.removeTexCoord(id, unit);
}

void scaleTexCoordsToRatio(std::shared_ptr<IRawMesh> mesh, float target, unsigned int unit) {
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  IRawMesh& m = *mesh;
  // Areas grow with the square of a length factor, hence the root: a ratio of 4 with a target of 1
  // gives 2, which makes UV areas four times as large. A zero target or a negative quotient gives
  // a factor that is not finite, and nothing is scaled.
  const float s = std::sqrt(calculateTexCoordAreaRatio(mesh, unit) / target);
  if (!std::isfinite(s) || !(s > 0.0f)) return;
  // Leave the unit alone when a finite coordinate would overflow.
  float largest = 0.0f;
  for (auto it = m.texCoordStart(unit); it.valid(); ++it) {
    const Vec2<float>& uv = m.texCoord(*it, unit);
    // Coordinates that are already infinite or NaN are passed over, so they do not block the
    // scaling of the others.
    for (float v : {uv.x, uv.y})
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  }
  if (!std::isfinite(largest * s)) return;
  for (auto it = m.texCoordStart(unit); it.valid(); ++it) m.texCoord(*it, unit) *= s;
}

bool hasUVOverlapWithNeighbours(std::shared_ptr<const IRawMesh> mesh,
                                const std::vector<unsigned int>& triangles,
                                std::shared_ptr<orb::uv::SpatialTriangleHashTable> table, unsigned int unit) {
  namespace ud = orb::uv::utils::detail;
  if (!mesh || !table || !mesh->hasTexCoords(unit)) return false;
  const IRawMesh& m = *mesh;
  std::set<unsigned> keys;
  std::vector<unsigned> candidates;
  Vec2<float> a[3], b[3];
  for (unsigned t : triangles) {
    if (!ud::readUVTriangle(m, t, unit, a)) continue;
    keys.clear();
    table->collectTriangleHashKeys(a[0], a[1], a[2], keys);
    // Each neighbour once, however many cells the two share.
    candidates.clear();
    for (unsigned key : keys)
      for (unsigned o : table->getHashBucket(key))
        if (o != t) candidates.push_back(o);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    // The keys do not depend on this step, but the overlap test does: it expects both triangles
    // counter-clockwise, and mirrored UV triangles run the other way.
    ud::makeCounterClockwise(a);
    for (unsigned o : candidates) {
      if (!ud::readUVTriangle(m, o, unit, b)) continue;
      ud::makeCounterClockwise(b);
      if (orb::uv::utils::ccwTriangleOverlap2D(a[0], a[1], a[2], b[0], b[1], b[2])) return true;
    }
  }
  return false;
}

}  // namespace orbRawMeshTools
