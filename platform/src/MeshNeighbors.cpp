// Neighbour information: pairing the half-edges of each point pair.
//
// The half-edges between points a and b (either direction) form the edge's group: one half-edge is a
// boundary, two opposite ones are twins, anything else (two in one direction, three or more) is
// non-manifold. With the degenerate rule, the half-edges of triangles that repeat a point id are
// marked degenerate and do not take part. The full build and the local upkeep after edits apply the
// same rule to the same groups, so an edited mesh always equals a fresh build.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "polykit/RawMesh.h"

namespace orb::geometry {

namespace {

// Writes the twins of one group; `sameStart(e0, e1)` tells whether two half-edges share a start point.
template <class SameStart>
void classifyGroup(unsigned* twins, const unsigned* group, unsigned n, bool loop, SameStart sameStart) {
  if (n == 0) return;
  if (n == 1) {
    twins[group[0]] = IRawMesh::BOUNDARY_NEIGHBOR;
    return;
  }
  if (n == 2 && (loop || !sameStart(group[0], group[1]))) {
    twins[group[0]] = group[1];
    twins[group[1]] = group[0];
    return;
  }
  for (unsigned i = 0; i < n; ++i) twins[group[i]] = IRawMesh::NONMANIFOLD_NEIGHBOR;
}

inline bool degenerate(const unsigned* tri, unsigned t) {
  const unsigned* p = tri + 3 * std::size_t(t);
  return p[0] == p[1] || p[1] == p[2] || p[2] == p[0];
}

}  // namespace

void IRawMesh::invalidateNeighborInfo() {
  MeshData& m = d();
  m.hasNeighbors = false;
  std::vector<unsigned>().swap(m.twins);
}

void IRawMesh::buildNeighborInfo(bool force, bool withDegenerated) {
  MeshData& m = d();
  // Existing information is kept unless forced or built with the other rule for repeated points.
  if (m.hasNeighbors && !force && m.neighborsWithDegenerated == withDegenerated) return;
  m.neighborsWithDegenerated = withDegenerated;
  m.twins.assign(3 * std::size_t(m.triangles.size()), kInvalidId);
  unsigned* twins = m.twins.data();
  const unsigned* tri = reinterpret_cast<const unsigned*>(m.triangles.data());
  auto sameStart = [tri](unsigned e0, unsigned e1) { return tri[e0] == tri[e1]; };

  // Per point p: the half-edges leaving p towards q >= p and those entering p from q > p. Each
  // half-edge of a valid triangle is thus seen exactly once, at its smaller end point. Keys are
  // (other end point, half-edge), sorted so that a group is a run of equal end points.
  std::vector<std::uint64_t> local;
  std::vector<unsigned> group;
  const unsigned numPoints = static_cast<unsigned>(m.backRefs.size());
  for (unsigned p = 0; p < numPoints; ++p) {
    const auto& refs = m.backRefs[p];
    if (refs.empty()) continue;
    local.clear();
    for (unsigned f : refs) {
      const unsigned t = f / 3;
      if (withDegenerated && degenerate(tri, t)) {
        twins[f] = DEGENERATED_NEIGHBOR;
        continue;
      }
      const unsigned q = tri[nextEdge(f)];
      if (q >= p) local.push_back((std::uint64_t(q) << 32) | f);
      const unsigned g = prevEdge(f);  // ends at p
      const unsigned r = tri[g];
      if (r > p) local.push_back((std::uint64_t(r) << 32) | g);
    }
    if (local.size() > 24) {
      std::sort(local.begin(), local.end());
    } else {
      for (std::size_t i = 1; i < local.size(); ++i) {  // short lists: insertion sort
        std::uint64_t v = local[i];
        std::size_t j = i;
        for (; j > 0 && local[j - 1] > v; --j) local[j] = local[j - 1];
        local[j] = v;
      }
    }
    for (std::size_t i = 0; i < local.size();) {
      const unsigned q = static_cast<unsigned>(local[i] >> 32);
      std::size_t j = i;
      group.clear();
      for (; j < local.size() && static_cast<unsigned>(local[j] >> 32) == q; ++j)
        group.push_back(static_cast<unsigned>(local[j]));
      classifyGroup(twins, group.data(), static_cast<unsigned>(group.size()), q == p, sameStart);
      i = j;
    }
  }
  m.hasNeighbors = true;
}

void IRawMesh::repairPointPair(unsigned a, unsigned b) {
  MeshData& m = d();
  unsigned* twins = m.twins.data();
  const unsigned* tri = reinterpret_cast<const unsigned*>(m.triangles.data());
  const bool withDeg = m.neighborsWithDegenerated;
  Array<unsigned, 8> group;
  auto collect = [&](unsigned from, unsigned to) {
    for (unsigned f : m.backRefs[from]) {
      if (tri[nextEdge(f)] != to) continue;
      if (withDeg && degenerate(tri, f / 3))
        twins[f] = DEGENERATED_NEIGHBOR;
      else
        group.append(f);
    }
  };
  collect(a, b);
  if (a != b) collect(b, a);
  // The group is ascending within each direction; order does not change the result.
  auto sameStart = [tri](unsigned e0, unsigned e1) { return tri[e0] == tri[e1]; };
  classifyGroup(twins, group.data(), group.size(), a == b, sameStart);
}

void IRawMesh::repairTriangleEdges(unsigned t) {
  const Vec3u tr = d().triangles[t];
  repairPointPair(tr.x, tr.y);
  repairPointPair(tr.y, tr.z);
  repairPointPair(tr.z, tr.x);
}

bool IRawMesh::boundaryPoint(unsigned p) const {
  if (!isValidPoint(p)) return false;
  const MeshData& m = d();
  if (m.hasNeighbors) {
    for (unsigned f : m.backRefs[p])
      if (boundaryNeighbor(m.twins[f]) || boundaryNeighbor(m.twins[prevEdge(f)])) return true;
    return false;
  }
  // Without neighbour information: an edge at p that carries a single (non-degenerate) half-edge.
  const unsigned* tri = reinterpret_cast<const unsigned*>(m.triangles.data());
  auto count = [&](unsigned a, unsigned b) {
    unsigned n = 0;
    for (unsigned f : m.backRefs[a])
      if (tri[nextEdge(f)] == b && !degenerate(tri, f / 3)) ++n;
    if (a != b)
      for (unsigned f : m.backRefs[b])
        if (tri[nextEdge(f)] == a && !degenerate(tri, f / 3)) ++n;
    return n;
  };
  for (unsigned f : m.backRefs[p]) {
    if (degenerate(tri, f / 3)) continue;
    if (count(p, tri[nextEdge(f)]) == 1 || count(tri[prevEdge(f)], p) == 1) return true;
  }
  return false;
}

}  // namespace orb::geometry
