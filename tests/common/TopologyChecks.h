#pragma once

// Counting the topology of a set of triangles, independently of the library (see TestSupport.h):
// after cutting the mesh along given half-edges, or as laid out in a texture unit's UV triangles.

#include <cstddef>
#include <memory>
#include <numeric>
#include <vector>

#include "orbuv/mesh/IUVMesh.h"
#include "polykit/RawMesh.h"

namespace orb::test {

// Disjoint sets over 0..n-1 with path halving: the classes of the test oracles.
struct UnionFind {
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  unsigned find(unsigned x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void join(unsigned a, unsigned b) { parent[find(a)] = find(b); }
  unsigned classes() {
    unsigned n = 0;
    for (unsigned i = 0; i < parent.size(); ++i) n += find(i) == i;
    return n;
  }
  std::vector<unsigned> parent;
};

struct Topology {
  unsigned components = 0;  // pieces joined across shared sides
  long euler = 0;           // V - E + F
};

// The listed triangles (valid ones, each once) cut open along the listed half-edges (an edge is cut
// when either of its half-edges is listed): points are split where the cut separates their corners,
// sides shared by two listed triangles count once unless cut. Needs neighbour information.
Topology cutTopology(const orb::geometry::IRawMesh& mesh, const std::vector<unsigned>& triangles,
                     const std::vector<unsigned>& cut);

// The listed triangles as laid out in the unit: V = distinct UV points of their corners, E =
// distinct UV point pairs of their sides, F = triangles; pieces are joined across shared UV sides.
Topology uvTopology(const orb::uv::IUVMesh& mesh, unsigned unit, const std::vector<unsigned>& triangles);

}  // namespace orb::test
