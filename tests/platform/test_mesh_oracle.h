#pragma once

// Brute-force expectations for the mesh's topology, written without the mesh's own pairing code.

#include <gtest/gtest.h>
#include <polykit/RawMesh.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "common/MeshBuilders.h"

namespace orb::test {

using orb::geometry::IRawMesh;

inline bool oracleDegenerate(const IRawMesh& m, unsigned t) {
  const auto& tr = m.triangle(t);
  return tr.x == tr.y || tr.y == tr.z || tr.x == tr.z;
}

// The neighbour entry every half-edge of a valid triangle should have.
inline std::map<unsigned, unsigned> expectedNeighbors(const IRawMesh& m, bool withDegenerated) {
  std::map<std::pair<unsigned, unsigned>, std::vector<unsigned>> groups;
  std::map<unsigned, unsigned> out;
  for (unsigned t : m.triangles()) {
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k;
      if (withDegenerated && oracleDegenerate(m, t)) {
        out[e] = IRawMesh::DEGENERATED_NEIGHBOR;
        continue;
      }
      const unsigned a = m.edgeStart(e), b = m.edgeEnd(e);
      groups[{std::min(a, b), std::max(a, b)}].push_back(e);
    }
  }
  for (const auto& [key, g] : groups) {
    if (g.size() == 1) {
      out[g[0]] = IRawMesh::BOUNDARY_NEIGHBOR;
    } else if (g.size() == 2 && (key.first == key.second || m.edgeStart(g[0]) != m.edgeStart(g[1]))) {
      out[g[0]] = g[1];
      out[g[1]] = g[0];
    } else {
      for (unsigned e : g) out[e] = IRawMesh::NONMANIFOLD_NEIGHBOR;
    }
  }
  return out;
}

// Neighbour entries equal the brute-force pairing; back references are exactly the half-edges of valid
// triangles starting at each point, ascending.
inline void expectTopologyConsistent(const IRawMesh& m, bool withDegenerated = true) {
  ASSERT_TRUE(m.hasNeighbors());
  const auto expected = expectedNeighbors(m, withDegenerated);
  unsigned bad = 0;
  for (const auto& [e, g] : expected)
    if (m.neighbor(e) != g && ++bad <= 5)
      ADD_FAILURE() << "half-edge " << e << ": " << m.neighbor(e) << " != " << g;
  EXPECT_EQ(bad, 0u);
  std::vector<std::vector<unsigned>> refs(m.pointSlots());
  for (unsigned t : m.triangles())
    for (unsigned k = 0; k < 3; ++k) refs[m.edgeStart(3 * t + k)].push_back(3 * t + k);
  for (unsigned p = 0; p < m.pointSlots(); ++p) {
    std::sort(refs[p].begin(), refs[p].end());
    auto br = m.backRefs(p);
    std::vector<unsigned> got(br.begin(), br.end());
    EXPECT_EQ(got, refs[p]) << "back references of point " << p;
  }
}

}  // namespace orb::test
