// Real and faulty meshes: neighbour information equals a brute-force pairing before and after edits.

#include <gtest/gtest.h>
#include <polykit/RawMesh.h>

#include <cfloat>
#include <map>
#include <string>
#include <vector>

#include "common/RealMeshes.h"
#include "test_mesh_oracle.h"

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;

namespace {

bool load(const std::string& name, RawMesh& m) {
  if (!orb::test::meshExists(name)) return false;
  std::string err;
  EXPECT_TRUE(orb::test::loadMesh(name, m, &err)) << err;
  return m.hasTriangles();
}

void expectSameAsRebuild(const RawMesh& m, bool withDeg) {
  RawMesh fresh(m);
  fresh.buildNeighborInfo(true, withDeg);
  unsigned bad = 0;
  for (unsigned t : m.triangles())
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e) bad += m.neighbor(e) != fresh.neighbor(e);
  EXPECT_EQ(bad, 0u);
}

class RealMesh : public ::testing::TestWithParam<const char*> {};

TEST_P(RealMesh, TopologyStaysConsistentThroughWeldSplitAndFlip) {
  RawMesh m(3);
  if (!load(GetParam(), m)) ORBUV_MESH_MISSING(GetParam());
  m.buildNeighborInfo(true, true);
  orb::test::expectTopologyConsistent(m, true);

  // The weld of mesh preparation: exact neighbours first, then a wider weld with cleanup.
  m.mergePoints(FLT_EPSILON, 1, false, false, FLT_EPSILON, 0xFFFFFFFFu, true, false);
  m.mergePoints(1e-5f, 7, false, false, FLT_EPSILON, 0xFFFFFFFFu, true, false);
  orb::test::expectTopologyConsistent(m, true);
  for (unsigned t : m.triangles()) {
    const auto& tr = m.triangle(t);
    ASSERT_TRUE(tr.x != tr.y && tr.y != tr.z && tr.x != tr.z) << "mode 2 leaves no repeated point";
  }

  // Split every triangle and flip the original edges, as the dual mesh does.
  std::vector<unsigned> list;
  for (unsigned t : m.triangles()) list.push_back(t);
  const unsigned originalPoints = m.pointSlots();
  std::map<unsigned, unsigned> centres;
  m.splitTriangles(list, centres);
  EXPECT_EQ(centres.size(), list.size());
  std::vector<unsigned> flips;
  for (unsigned p = 0; p < originalPoints; ++p)
    for (unsigned e : m.backRefs(p))
      if (m.edgeEnd(e) < originalPoints && m.regularEdge(e) && m.edgeStart(m.neighbor(e)) == m.edgeEnd(e))
        flips.push_back(e);
  unsigned flipped = 0;
  for (unsigned e : flips)
    if (m.regularEdge(e)) flipped += m.flipEdge(e, false);
  if (list.size() > 20) {
    EXPECT_GT(flipped, 0u);
  }
  orb::test::expectTopologyConsistent(m, true);
  expectSameAsRebuild(m, true);
}

INSTANTIATE_TEST_SUITE_P(Meshes, RealMesh,
                         ::testing::Values("woody.obj", "teapot.obj", "fandisk.obj",
                                           "faulty/degenerate_edge.obj", "faulty/duplicate_edge.obj",
                                           "faulty/double_sided.obj", "faulty/zero_area_face.obj",
                                           "faulty/zero_length_edge.obj", "faulty/cube.obj",
                                           "faulty/gazebo.obj"));

// The dual mesh as its builder makes it: split every triangle, collect the mesh edges at the original
// points (once per edge, spokes dropped), flip those still regular. Every pair of triangles that were
// twins across a mesh edge is then joined by a dual edge both ways, and the topology is unchanged.
TEST_P(RealMesh, DualMeshJoinsTheCentresOfTwinTriangles) {
  RawMesh m(3);
  if (!load(GetParam(), m)) ORBUV_MESH_MISSING(GetParam());
  m.buildNeighborInfo(true, true);
  RawMesh dual(m);
  std::vector<unsigned> list;
  for (unsigned t : m.triangles()) list.push_back(t);
  std::map<unsigned, unsigned> map;
  dual.splitTriangles(list, map);
  ASSERT_EQ(map.size(), list.size());
  std::vector<char> isDual(dual.pointSlots(), 0);
  for (const auto& kv : map) {
    ASSERT_TRUE(dual.isValidPoint(kv.second));
    ASSERT_GE(kv.second, m.pointSlots());
    isDual[kv.second] = 1;
  }
  std::vector<char> collected(dual.maxEdgeId() + 1, 0);
  for (unsigned p : dual.points()) {
    if (isDual[p]) continue;
    for (unsigned h : dual.backRefs(p)) {
      const unsigned g = dual.neighbor(h);
      if (IRawMesh::regularNeighbor(g) && !collected[g]) collected[h] = 1;
    }
  }
  for (unsigned p : dual.points()) {
    if (!isDual[p]) continue;
    for (unsigned h : dual.backRefs(p)) {
      collected[h] = 0;
      if (IRawMesh::regularNeighbor(dual.neighbor(h))) collected[dual.neighbor(h)] = 0;
    }
  }
  for (unsigned e = 0; e < collected.size(); ++e)
    if (collected[e] && dual.regularEdge(e)) dual.flipEdge(e, false);
  orb::test::expectTopologyConsistent(dual, true);

  unsigned joined = 0, pairs = 0;
  for (unsigned t : m.triangles())
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e) {
      const unsigned g = m.neighbor(e);
      if (!m.regularEdge(e) || g / 3 == t) continue;
      ++pairs;
      const unsigned a = map.at(t), b = map.at(g / 3);
      if (dual.findEdge(a, b) != kInvalidId && dual.findEdge(b, a) != kInvalidId) ++joined;
    }
  EXPECT_EQ(joined, pairs);
  auto euler = [](const RawMesh& x) {
    long long halfEdges = 0, paired = 0;
    for (unsigned t : x.triangles())
      for (unsigned e = 3 * t; e < 3 * t + 3; ++e) ++halfEdges, paired += x.regularEdge(e);
    long long usedPoints = 0;  // a centre that no triangle uses is no vertex of the surface
    for (unsigned p : x.points()) usedPoints += !x.backRefs(p).empty();
    return usedPoints - (halfEdges - paired / 2) + (long long)x.numTriangles();
  };
  EXPECT_EQ(euler(dual), euler(m));
}

TEST(RealMeshRules, BunnyUnderBothRules) {
  RawMesh m(3);
  if (!load("stanford-bunny.obj", m)) ORBUV_MESH_MISSING("stanford-bunny.obj");
  for (bool withDeg : {true, false}) {
    m.buildNeighborInfo(true, withDeg);
    orb::test::expectTopologyConsistent(m, withDeg);
  }
  // The bunny has holes: some boundary, and every boundary point is found as one.
  unsigned boundary = 0;
  for (unsigned t : m.triangles())
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e)
      if (m.boundaryEdge(e)) {
        ++boundary;
        EXPECT_TRUE(m.boundaryPoint(m.edgeStart(e)));
        EXPECT_TRUE(m.boundaryPoint(m.edgeEnd(e)));
      }
  EXPECT_GT(boundary, 0u);
}

}  // namespace
