#include "orbuv/tools/SplitIndices.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "tools/SplitPointSweep.h"

namespace orbRawMeshTools {

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::math::Vec2;
using orb::math::Vec3;

namespace {

// Two texture coordinates are equal when their squared distance is at most 2^-46.
constexpr float kSameUVSquared = 1.4210855e-14f;

bool isHalfEdge(const IRawMesh& mesh, unsigned e) { return e != kInvalidId && mesh.isValidTriangle(e / 3); }

// One rotation step around the start point of e: the previous half-edge of the triangle ends at
// that point, its twin starts there. Boundary, non-manifold and degenerate edges (and a mesh
// without neighbour information) end the walk.
unsigned rotate(const IRawMesh& mesh, unsigned e) {
  const unsigned prev = IRawMesh::prevEdge(e);
  const unsigned twin = mesh.neighbor(prev);
  if (!IRawMesh::regularNeighbor(twin) || !mesh.isValidTriangle(twin / 3)) return kInvalidId;
  return twin;
}

// Sorted list of half-edge ids, for membership tests in logarithmic time.
class EdgeSet {
 public:
  void add(const std::vector<unsigned>& edges) { m_ids.insert(m_ids.end(), edges.begin(), edges.end()); }
  void finish() {
    std::sort(m_ids.begin(), m_ids.end());
    m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
  }
  bool contains(unsigned e) const { return std::binary_search(m_ids.begin(), m_ids.end(), e); }

 private:
  std::vector<unsigned> m_ids;
};

// Writable view of a per-triangle split-index array.
struct SplitArray {
  unsigned* data = nullptr;
  unsigned stride = 0;
  unsigned numTriangles = 0;
  unsigned& at(unsigned e) const { return data[std::size_t(e / 3) * stride + e % 3]; }
};

bool resolveSplitArray(const IRawMesh& mesh, const orb::geometry::ArrayContainer::ArrayID& id,
                       SplitArray& out) {
  if (id.uuid.isNull()) return false;
  std::shared_ptr<orb::geometry::RawMesh> raw = mesh.rawMesh();
  if (!raw) return false;
  orb::geometry::RawDataArray* array = raw->getRawDataArray(id.uuid);
  if (!array || array->numComponents() < 3 || array->componentSize() != sizeof(unsigned)) return false;
  if (array->numElements() < mesh.triangleSlots()) return false;
  out.data = array->data<unsigned>();
  out.stride = array->numComponents();
  out.numTriangles = array->numElements();
  return true;
}

unsigned getEdgeSplitIndex(const SplitArray& array, unsigned e) { return array.at(e); }

// Writes the corner of e and every other corner of its triangle at the same point.
void setEdgeSplitIndex(const IRawMesh& mesh, const SplitArray& array, unsigned e, unsigned value) {
  array.at(e) = value;
  const unsigned p = mesh.edgeStart(e);
  const unsigned next = IRawMesh::nextEdge(e);
  const unsigned prev = IRawMesh::prevEdge(e);
  if (mesh.edgeStart(next) == p) array.at(next) = value;
  if (mesh.edgeStart(prev) == p) array.at(prev) = value;
}

void rewireTexCoord(IRawMesh& mesh, unsigned e, unsigned id, unsigned unit) {
  orb::math::Vec3<unsigned> indices = mesh.texCoordTriIndices(e / 3, unit);
  indices[e % 3] = id;
  mesh.setTexCoordIndices(e / 3, indices, unit, false);
}

bool sameUV(const Vec2<float>& a, const Vec2<float>& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy <= kSameUVSquared;
}

// The consolidation of texture-coordinate ids at one point; true when a corner was rewired.
bool consolidateTexCoordIdsAtPoint(IRawMesh& mesh, unsigned point, const SplitIndexGetter& get,
                                   unsigned unit) {
  std::vector<unsigned> corners;
  for (unsigned c : mesh.backRefs(point))
    if (mesh.isValidTriangle(c / 3)) corners.push_back(c);
  if (corners.empty()) return false;
  bool changed = false;
  const unsigned numCoords = mesh.texCoordSlots(unit);
  auto validId = [&](unsigned id) { return id < numCoords; };

  // 1. Within one split index, equal UVs share the smallest id of the group.
  std::map<unsigned, std::map<unsigned, std::vector<unsigned>>> bySplit;
  for (unsigned c : corners) {
    const unsigned id = mesh.edgeStartTexCoordId(c, unit);
    if (validId(id)) bySplit[get(c)][id].push_back(c);
  }
  for (auto& [split, byId] : bySplit) {
    if (byId.size() < 2) continue;
    const unsigned t0 = byId.begin()->first;
    const Vec2<float> reference = mesh.texCoord(t0, unit);
    for (auto it = std::next(byId.begin()); it != byId.end(); ++it)
      for (unsigned c : it->second)
        if (sameUV(mesh.edgeStartTexCoord(c, unit), reference)) {
          rewireTexCoord(mesh, c, t0, unit);
          changed = true;
        }
  }

  // 2. An id used by several split indices stays with the smallest one; every other split index
  // gets a new id at the same position.
  std::map<unsigned, std::map<unsigned, std::vector<unsigned>>> byId;
  for (unsigned c : corners) {
    const unsigned id = mesh.edgeStartTexCoordId(c, unit);
    if (validId(id)) byId[id][get(c)].push_back(c);
  }
  for (auto& [id, bySplitIndex] : byId) {
    if (bySplitIndex.size() < 2) continue;
    const Vec2<float> position = mesh.texCoord(id, unit);
    for (auto it = std::next(bySplitIndex.begin()); it != bySplitIndex.end(); ++it) {
      const unsigned fresh = mesh.addTexCoord(position, unit);
      for (unsigned c : it->second) rewireTexCoord(mesh, c, fresh, unit);
      changed = true;
    }
  }
  return changed;
}

// The corners of a's side at its start point: rotating from a while the index stays s.
void mergeEdgeTexCoords(const IRawMesh& mesh, unsigned a, const SplitIndexGetter& get,
                        const SplitIndexSetter& set) {
  const unsigned s = get(a);
  const unsigned twin = mesh.neighbor(a);
  const bool regular = IRawMesh::regularNeighbor(twin) && mesh.isValidTriangle(twin / 3);
  const unsigned target = regular ? get(IRawMesh::nextEdge(twin)) : s;
  std::set<unsigned> side;
  for (unsigned e = a; e != kInvalidId && get(e) == s && side.insert(e).second; e = rotate(mesh, e)) {
  }
  for (unsigned c : side) set(c, target);
}

// The distinct UVs of the corners at a's start point that carry a's index collapse to their mean.
void mergePointTexCoords(IRawMesh& mesh, unsigned a, const SplitIndexGetter& get, unsigned unit) {
  const unsigned index = get(a);
  const unsigned numCoords = mesh.texCoordSlots(unit);
  std::vector<unsigned> group;
  std::set<Vec2<float>, Vec2FCmp> positions;
  for (unsigned c : mesh.backRefs(mesh.edgeStart(a))) {
    if (!mesh.isValidTriangle(c / 3) || get(c) != index) continue;
    const unsigned id = mesh.edgeStartTexCoordId(c, unit);
    if (id >= numCoords) continue;
    group.push_back(c);
    positions.insert(mesh.texCoord(id, unit));
  }
  if (positions.empty()) return;
  double sx = 0.0, sy = 0.0;
  for (const auto& p : positions) {
    sx += p.x;
    sy += p.y;
  }
  const double n = static_cast<double>(positions.size());
  const Vec2<float> mean(static_cast<float>(sx / n), static_cast<float>(sy / n));
  for (unsigned c : group) mesh.setTexCoord(mesh.edgeStartTexCoordId(c, unit), mean, unit);
}

// The reference of the half-edges from a's start to a's end: the only one whose triangle has three
// distinct points; none when there is not exactly one.
unsigned findReference(const IRawMesh& mesh, const std::vector<unsigned>& same) {
  unsigned reference = kInvalidId;
  for (unsigned q : same) {
    const auto& t = mesh.triangle(q / 3);
    if (t.x != t.y && t.y != t.z && t.x != t.z) {
      if (reference != kInvalidId) return kInvalidId;
      reference = q;
    }
  }
  return reference;
}

template <class Apply>
void forEachDuplicateGroup(const IRawMesh& mesh, const std::vector<unsigned>& halfEdges, Apply apply) {
  std::vector<unsigned> same;
  for (unsigned a : halfEdges) {
    if (!isHalfEdge(mesh, a) || !mesh.nonmanifoldEdge(a, true)) continue;
    same.clear();
    mesh.findEdges(mesh.edgeStart(a), mesh.edgeEnd(a), same);
    const unsigned r = findReference(mesh, same);
    if (r == kInvalidId) continue;
    apply(r, same);
  }
}

}  // namespace

void collectSplitPointInfo(const std::vector<unsigned>& cuts, const std::vector<unsigned>& partners,
                           std::shared_ptr<const IRawMesh> mesh, unsigned unit, SplitPointSet& splitPoints) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  const bool hasTexCoords = m.hasTexCoords(unit);
  EdgeSet listed;
  listed.add(cuts);
  listed.add(partners);
  listed.finish();
  for (unsigned b : cuts) {
    if (!isHalfEdge(m, b)) continue;
    const unsigned p = m.edgeStart(b);
    if (m.boundaryPoint(p)) {
      for (unsigned c : m.backRefs(p)) {
        if (!m.isValidTriangle(c / 3) || !m.boundaryEdge(c)) continue;
        if (hasTexCoords && m.edgeStartTexCoordId(c, unit) == m.edgeEndTexCoordId(c, unit)) continue;
        splitPoints.insert(Vec3<unsigned>(p, b, c));
      }
    } else {
      const unsigned end = m.edgeEnd(b);
      for (unsigned d : m.backRefs(p)) {
        if (!m.isValidTriangle(d / 3) || m.edgeEnd(d) == end || !listed.contains(d)) continue;
        splitPoints.insert(Vec3<unsigned>(p, std::min(b, d), std::max(b, d)));
      }
    }
  }
}

void collectSplitTriEdges(unsigned a, unsigned b, std::shared_ptr<const IRawMesh> mesh,
                          std::set<unsigned>* sides, unsigned) {
  if (!mesh || !sides) return;
  const IRawMesh& m = *mesh;
  if (!isHalfEdge(m, a) || !isHalfEdge(m, b)) return;
  const unsigned from[2] = {a, b};
  const unsigned to[2] = {b, a};
  for (int i = 0; i < 2; ++i)
    for (unsigned e = from[i]; e != kInvalidId && e != to[i] && sides[i].insert(e).second; e = rotate(m, e)) {
    }
}

void splitEdges(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned>& cuts,
                const std::vector<unsigned>& partners, unsigned unit,
                const orb::geometry::ArrayContainer::ArrayID& splitIndices) {
  // The sides of a cut are found by rotating around its points, which needs the twins.
  if (!mesh || !mesh->hasNeighbors()) return;
  SplitArray array;
  if (!resolveSplitArray(*mesh, splitIndices, array)) return;
  SplitPointSet splitPoints;
  collectSplitPointInfo(cuts, partners, mesh, unit, splitPoints);
  const IRawMesh& m = *mesh;
  const SplitIndexGetter get = [array](unsigned e) { return getEdgeSplitIndex(array, e); };
  // At every split point, each index shared by both sides gets a fresh value on side 1: the
  // largest index at the point plus one, counting on.
  detail::applySplitPoints(mesh, splitPoints, get, false,
                           [&m, array](unsigned point, const detail::SplitGroups& groups) {
                             unsigned maxIndex = 0;
                             for (unsigned c : m.backRefs(point))
                               maxIndex = std::max(maxIndex, getEdgeSplitIndex(array, c));
                             for (const auto& group : groups) {
                               ++maxIndex;
                               for (unsigned e : group.second) setEdgeSplitIndex(m, array, e, maxIndex);
                             }
                           });

  const SplitIndexSetter set = [&m, array](unsigned e, unsigned v) { setEdgeSplitIndex(m, array, e, v); };
  consolidateSplitIndices(mesh, cuts, get, set);
  consolidateTexCoordIds(mesh, cuts, get, unit);
}

void consolidateSplitIndices(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned>& halfEdges,
                             const SplitIndexGetter& get, const SplitIndexSetter& set) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  forEachDuplicateGroup(m, halfEdges, [&](unsigned r, const std::vector<unsigned>& same) {
    const unsigned e = get(r);
    const unsigned l = get(IRawMesh::nextEdge(r));
    for (unsigned q : same) {
      if (m.edgeStart(q) == m.edgeEnd(q)) continue;
      const unsigned a = get(q);
      const unsigned d = get(IRawMesh::nextEdge(q));
      if (a == e && d != l)
        set(IRawMesh::nextEdge(q), l);
      else if (a != e && d == l)
        set(q, e);
    }
  });
}

void consolidateSplitIndices(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned>& halfEdges,
                             const SplitIndexGetter& get, const SplitIndexSetter& set,
                             const TriangleGroupFunction& groupOf) {
  if (!mesh || !groupOf) return;
  const IRawMesh& m = *mesh;
  forEachDuplicateGroup(m, halfEdges, [&](unsigned r, const std::vector<unsigned>& same) {
    const unsigned e = get(r);
    const unsigned l = get(IRawMesh::nextEdge(r));
    const unsigned group = groupOf(r / 3);
    for (unsigned q : same) {
      if (m.edgeStart(q) == m.edgeEnd(q) || groupOf(q / 3) != group) continue;
      if (get(q) != e || get(IRawMesh::nextEdge(q)) != l) {
        set(IRawMesh::nextEdge(q), l);
        set(q, e);
      }
    }
  });
}

void consolidateTexCoordIds(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned>& halfEdges,
                            const SplitIndexGetter& get, unsigned unit) {
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  // Every listed half-edge consolidates its start point. A pass reads and writes only the corners
  // at its point (positions never change here), so passes at different points do not interact, and
  // once a pass at a point changes nothing the later ones there change nothing either: skip them.
  std::unordered_set<unsigned> settled;
  for (unsigned e : halfEdges) {
    if (!isHalfEdge(*mesh, e)) continue;
    const unsigned p = mesh->edgeStart(e);
    if (settled.count(p) != 0) continue;
    if (!consolidateTexCoordIdsAtPoint(*mesh, p, get, unit)) settled.insert(p);
  }
}

void mergeEdges(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned>& halfEdges,
                const SplitIndexGetter& get, const SplitIndexSetter& set, unsigned unit,
                bool averageUVsPerPoint) {
  if (!mesh) return;
  IRawMesh& m = *mesh;
  for (unsigned a : halfEdges)
    if (isHalfEdge(m, a)) mergeEdgeTexCoords(m, a, get, set);
  if (!m.hasTexCoords(unit)) return;
  if (averageUVsPerPoint)
    for (unsigned a : halfEdges)
      if (isHalfEdge(m, a)) mergePointTexCoords(m, a, get, unit);
  consolidateTexCoordIds(mesh, halfEdges, get, unit);
}

}  // namespace orbRawMeshTools
