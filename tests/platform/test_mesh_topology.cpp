#include <gtest/gtest.h>
#include <polykit/RawMesh.h>

#include <memory>
#include <vector>

#include "test_mesh_oracle.h"

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::geometry::RawMeshBase;
using orb::geometry::Vec3f;
using orb::geometry::Vec3u;

namespace {

// T0 (0,1,2) and T1 (2,1,3) share the edge 1-2, the rest of their sides are an open border;
// T2, T3, T4 all lie on the edge 4-5 (T2 and T4 in the same direction); T5 repeats point 9.
class MeshFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const float pts[11][3] = {{0, 0, 0}, {1, 0, 0},  {0, 1, 0}, {1, 1, 0}, {5, 0, 0}, {6, 0, 0},
                              {5, 1, 0}, {5, -1, 0}, {5, 0, 1}, {9, 0, 0}, {9, 1, 0}};
    for (auto& p : pts) mesh.addPoint(Vec3f(p[0], p[1], p[2]));
    const unsigned tris[6][3] = {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}, {5, 4, 7}, {4, 5, 8}, {9, 9, 10}};
    for (auto& t : tris) ASSERT_NE(mesh.addTriangle(t[0], t[1], t[2]), kInvalidId);
    mesh.buildNeighborInfo(true, true);
  }
  RawMesh mesh{3};
};

TEST_F(MeshFixture, MarkersAndEdgeClasses) {
  // Shared edge: twins both ways.
  EXPECT_EQ(mesh.neighbor(1), 3u);
  EXPECT_EQ(mesh.neighbor(3), 1u);
  EXPECT_TRUE(mesh.regularEdge(1));
  // Open border.
  for (unsigned e : {0u, 2u, 4u, 5u}) {
    EXPECT_TRUE(mesh.boundaryEdge(e)) << e;
    EXPECT_TRUE(IRawMesh::boundaryNeighbor(mesh.neighbor(e)));
  }
  // Three half-edges on 4-5.
  for (unsigned e : {6u, 9u, 12u}) {
    EXPECT_TRUE(mesh.nonmanifoldEdge(e)) << e;
    EXPECT_FALSE(mesh.regularEdge(e));
  }
  // The repeated point: every half-edge of T5 is degenerate, only 15 has start == end.
  for (unsigned e : {15u, 16u, 17u}) {
    EXPECT_TRUE(IRawMesh::degeneratedNeighbor(mesh.neighbor(e))) << e;
    EXPECT_TRUE(mesh.nonmanifoldEdge(e, true));
    EXPECT_FALSE(mesh.nonmanifoldEdge(e, false));
  }
  EXPECT_TRUE(mesh.degeneratedEdge(15));
  EXPECT_FALSE(mesh.degeneratedEdge(16));
  // Every marker is at least 0xFFFFFFFC and not a triangle.
  for (unsigned t : mesh.triangles())
    for (unsigned e : {3 * t, 3 * t + 1, 3 * t + 2}) {
      const unsigned g = mesh.neighbor(e);
      if (!IRawMesh::regularNeighbor(g)) {
        EXPECT_GE(g, 0xFFFFFFFCu);
        EXPECT_EQ(IRawMesh::triangleFromEdge(g), kInvalidId);
      }
    }
  EXPECT_TRUE(mesh.boundaryPoint(0));
  EXPECT_TRUE(mesh.boundaryPoint(1));
  orb::test::expectTopologyConsistent(mesh, true);
}

TEST_F(MeshFixture, WithoutDegenerateRuleRepeatedPointIsPaired) {
  mesh.buildNeighborInfo(true, false);
  EXPECT_EQ(mesh.neighbor(16), 17u);  // 9->10 and 10->9 of the same triangle
  EXPECT_EQ(mesh.neighbor(17), 16u);
  EXPECT_TRUE(mesh.boundaryEdge(15));  // 9->9 alone on its pair
  orb::test::expectTopologyConsistent(mesh, false);
}

TEST_F(MeshFixture, UnforcedBuildFollowsTheAskedRule) {
  mesh.buildNeighborInfo(true, false);
  // Information built without the degenerate rule does not answer a request with it.
  mesh.buildNeighborInfo(false, true);
  for (unsigned e : {15u, 16u, 17u}) EXPECT_TRUE(IRawMesh::degeneratedNeighbor(mesh.neighbor(e))) << e;
  orb::test::expectTopologyConsistent(mesh, true);
  // The same rule again keeps what is there.
  mesh.buildNeighborInfo(false, true);
  orb::test::expectTopologyConsistent(mesh, true);
}

TEST_F(MeshFixture, FindEdgeAndBackRefs) {
  EXPECT_EQ(mesh.findEdge(1, 2), 1u);
  EXPECT_EQ(mesh.findEdge(2, 1), 3u);
  EXPECT_EQ(mesh.findEdge(0, 3), kInvalidId);
  EXPECT_EQ(mesh.findEdge(4, 5), 6u);
  std::vector<unsigned> out{99};
  EXPECT_EQ(mesh.findEdges(4, 5, out), 2u);
  EXPECT_EQ(out, (std::vector<unsigned>{99, 6, 12}));  // appended, in back-reference order
  EXPECT_EQ(mesh.findEdges(5, 4, out), 1u);
  EXPECT_EQ(out.back(), 9u);

  auto refs = mesh.backRefs(4);
  EXPECT_EQ(std::vector<unsigned>(refs.begin(), refs.end()), (std::vector<unsigned>{6, 10, 12}));
  auto r9 = mesh.backRefs(9);
  EXPECT_EQ(std::vector<unsigned>(r9.begin(), r9.end()), (std::vector<unsigned>{15, 16}));
  EXPECT_TRUE(mesh.backRefs(1000).empty());
}

TEST_F(MeshFixture, IdsAndCounts) {
  EXPECT_EQ(mesh.numPoints(), 11u);
  EXPECT_EQ(mesh.numTriangles(), 6u);
  EXPECT_EQ(mesh.maxPointId(), 10u);
  EXPECT_EQ(mesh.maxTriangleId(), 5u);
  EXPECT_EQ(mesh.maxEdgeId(), 17u);
  EXPECT_EQ(IRawMesh::triangleFromEdge(17), 5u);
  EXPECT_EQ(IRawMesh::triangleFromEdge(kInvalidId), kInvalidId);
  EXPECT_EQ(IRawMesh::nextEdge(5), 3u);
  EXPECT_EQ(IRawMesh::prevEdge(3), 5u);
  EXPECT_EQ(mesh.addTriangle(0, 1, 77), kInvalidId);  // unknown point
  EXPECT_EQ(mesh.numTriangles(), 6u);

  ASSERT_TRUE(mesh.removeTriangle(5));
  EXPECT_FALSE(mesh.removeTriangle(5));
  EXPECT_EQ(mesh.maxTriangleId(), 4u);
  std::vector<unsigned> ids;
  for (auto it = mesh.triangleStart(); it.valid(); ++it) ids.push_back(*it);
  EXPECT_EQ(ids, (std::vector<unsigned>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(mesh.removePoint(9));
  EXPECT_FALSE(mesh.removePoint(0));  // still used
  EXPECT_EQ(mesh.numPoints(), 10u);
  orb::test::expectTopologyConsistent(mesh, true);

  // Removing T3 leaves two half-edges in one direction on 4-5: still non-manifold; removing T4 too
  // makes 4->5 of T2 a boundary.
  mesh.removeTriangle(3);
  EXPECT_TRUE(mesh.nonmanifoldEdge(6));
  mesh.removeTriangle(4);
  EXPECT_TRUE(mesh.boundaryEdge(6));
  orb::test::expectTopologyConsistent(mesh, true);
}

TEST(MeshEmpty, EmptyMeshAnswers) {
  RawMesh m;
  EXPECT_EQ(m.maxPointId(), kInvalidId);
  EXPECT_EQ(m.maxTriangleId(), kInvalidId);
  EXPECT_EQ(m.maxEdgeId(), kInvalidId);
  EXPECT_EQ(m.maxPointId() + 1, 0u);
  EXPECT_EQ(m.maxTexCoordId(0), kInvalidId);
  EXPECT_EQ(m.maxNormalId(), kInvalidId);
  EXPECT_FALSE(m.hasTriangles());
  EXPECT_FALSE(m.triangleStart().valid());
  m.buildNeighborInfo(true, true);
  EXPECT_TRUE(m.hasNeighbors());
  EXPECT_EQ(m.neighbor(0), kInvalidId);
  EXPECT_FALSE(m.boundaryPoint(0));
  EXPECT_EQ(m.findEdge(0, 1), kInvalidId);
  EXPECT_EQ(m.mergePoints(0.1f, 7, false, false, 0.f, kInvalidId, true, false), 0u);
}

TEST(MeshTexCoords, UnitsAndIndices) {
  RawMesh m;
  for (int i = 0; i < 3; ++i) m.addPoint(Vec3f(float(i), float(i * i), 0));
  m.addTriangle(0, 1, 2);
  EXPECT_FALSE(m.hasTexCoords(0));
  EXPECT_EQ(m.addTexCoord({0.5f, 0.5f}, 8), kInvalidId);
  EXPECT_FALSE(m.createTexCoordIndices(8));
  EXPECT_FALSE(m.hasTexCoords(8));
  EXPECT_EQ(m.numTexCoords(8), 0u);
  const unsigned a = m.addTexCoord({0, 0}, 2), b = m.addTexCoord({1, 0}, 2), c = m.addTexCoord({0, 1}, 2);
  EXPECT_TRUE(m.hasTexCoords(2));
  EXPECT_EQ(m.texCoordTriIndices(0, 2), Vec3u(kInvalidId, kInvalidId, kInvalidId));
  m.texCoordTriIndices(0, 2) = Vec3u(a, b, c);
  EXPECT_EQ(m.edgeStartTexCoordId(1, 2), b);
  EXPECT_EQ(m.edgeEndTexCoordId(1, 2), c);
  EXPECT_EQ(m.edgeStartTexCoord(2, 2).y, 1.0f);
  m.setTexCoord(b, {2, 3}, 2);
  EXPECT_EQ(m.texCoord(b, 2).x, 2.0f);
  EXPECT_TRUE(m.removeTexCoord(b, 2));
  EXPECT_EQ(m.numTexCoords(2), 2u);
  EXPECT_EQ(m.maxTexCoordId(2), c);
  // A triangle added later has no indices yet.
  m.addPoint(Vec3f(3, 3, 3));
  const unsigned t = m.addTriangle(0, 2, 3);
  EXPECT_EQ(m.texCoordTriIndices(t, 2), Vec3u(kInvalidId, kInvalidId, kInvalidId));
  EXPECT_TRUE(m.deleteTexCoords(2));
  EXPECT_FALSE(m.deleteTexCoords(2));
}

TEST(MeshAttributes, ChartsFeaturesFacesGroups) {
  RawMesh m;
  for (int i = 0; i < 4; ++i) m.addPoint(Vec3f(float(i), float(i % 2), 0));
  m.addTriangle(0, 1, 2);
  m.addTriangle(1, 3, 2);
  // Chart index: 0 and no effect without an array.
  m.setChartIdx(0, 1, 5);
  EXPECT_EQ(m.getChartIdx(0, 1), 0u);
  EXPECT_FALSE(m.createChartIdxArray(8));
  ASSERT_TRUE(m.createChartIdxArray(1));
  m.setChartIdx(1, 1, 7);
  EXPECT_EQ(m.getChartIdx(1, 1), 7u);
  EXPECT_EQ(m.getChartIdx(1, 0), 0u);
  EXPECT_EQ(m.getMaxChartId(1), 7u);
  EXPECT_TRUE(m.createChartIdxArray(1));  // keeps the values
  EXPECT_EQ(m.getChartIdx(1, 1), 7u);

  // Edge features: set replaces, add/remove are bitwise, create keeps existing values.
  EXPECT_FALSE(m.checkEdgeFeature(0, IRawMesh::CutEdge));
  ASSERT_TRUE(m.createEdgeFeatures());
  m.setEdgeFeature(4, IRawMesh::CutEdge | IRawMesh::VisitMark);
  m.addEdgeFeature(4, IRawMesh::FaceBoundary);
  m.removeEdgeFeature(4, IRawMesh::VisitMark);
  EXPECT_EQ(m.edgeFeature(4), unsigned(IRawMesh::CutEdge | IRawMesh::FaceBoundary));
  m.setEdgeFeature(4, IRawMesh::LoopTaken);
  EXPECT_EQ(m.edgeFeature(4), unsigned(IRawMesh::LoopTaken));
  EXPECT_TRUE(m.createEdgeFeatures());
  EXPECT_TRUE(m.checkEdgeFeature(4, IRawMesh::LoopTaken));
  EXPECT_EQ(IRawMesh::FaceAndMeshBorder, 0x800000u);

  EXPECT_EQ(m.getTriangleFaceIdx(0), kInvalidId);
  ASSERT_TRUE(m.createTriangleFaceIdxArray());
  EXPECT_TRUE(m.hasTriangleFaceIdxArray());
  m.setTriangleFaceIdx(1, 3);
  EXPECT_EQ(m.getTriangleFaceIdx(1), 3u);
  EXPECT_EQ(m.getTriangleFaceIdx(0), kInvalidId);

  ASSERT_TRUE(m.createTriangleGroupIdArray());
  m.setTriangleGroupId(0, 11);
  EXPECT_EQ(m.getTriangleGroupId(0), 11u);
  EXPECT_TRUE(m.deleteTriangleGroupIdArray());
  EXPECT_FALSE(m.hasTriangleGroupIdArray());

  ASSERT_TRUE(m.createTriangleFeatureArray());
  m.setTriangleFeature(1, 1);
  EXPECT_TRUE(m.checkTriangleFeature(1, 1));
  EXPECT_FALSE(m.checkTriangleFeature(0, 1));

  // New triangles get the defaults in every attribute.
  m.addPoint(Vec3f(5, 5, 0));
  const unsigned t = m.addTriangle(2, 3, 4);
  EXPECT_EQ(m.getChartIdx(t, 1), 0u);
  EXPECT_EQ(m.edgeFeature(3 * t), 0u);
  EXPECT_EQ(m.getTriangleFaceIdx(t), kInvalidId);
  EXPECT_FALSE(m.checkTriangleFeature(t, 1));

  EXPECT_EQ(m.getUpdatePointStateFeatureMask(), 0xFFFFFFFFu);
  m.setUpdatePointStateFeatureMask(3);
  EXPECT_EQ(m.getUpdatePointStateFeatureMask(), 3u);
}

TEST(MeshWrapper, RawMeshBaseForwardsToSharedMesh) {
  auto shared = std::make_shared<RawMesh>(3);
  struct Wrapper : RawMeshBase {
    using RawMeshBase::RawMeshBase;
  };
  Wrapper w(shared);
  w.addPoint(Vec3f(0, 0, 0));
  w.addPoint(Vec3f(1, 0, 0));
  w.addPoint(Vec3f(0, 1, 0));
  w.addTriangle(0, 1, 2);
  EXPECT_EQ(shared->numTriangles(), 1u);
  EXPECT_EQ(w.rawMesh(), shared);
  // Arrays of the shared mesh follow edits made through the wrapper.
  const int def = -1;
  auto* arr = shared->createArray(orb::geometry::ArrayMemBase::Int, 1, &def,
                                  orb::geometry::ArrayContainer::ArrayID());
  ASSERT_NE(arr, nullptr);
  shared->connectToTriangles(arr);
  w.addTriangle(2, 1, 0);
  EXPECT_EQ(arr->numElements(), 2u);
  EXPECT_EQ(arr->at<int>(1), -1);
  EXPECT_EQ(shared->rawMesh(), shared);
  RawMesh plain;
  EXPECT_EQ(plain.rawMesh(), nullptr);  // not held by a shared pointer
  IRawMesh& asInterface = *shared;
  EXPECT_EQ(asInterface.rawMesh(), shared);
}

}  // namespace

// The largest ids follow every removal, weld and copy: compared with a scan of the valid ids.
TEST(MeshIds, LargestIdsFollowRemovalsWeldsAndCopies) {
  auto scanMax = [](auto begin) {
    unsigned best = kInvalidId;
    for (auto it = begin; it.valid(); ++it) best = *it;
    return best;
  };
  auto check = [&](const RawMesh& m) {
    EXPECT_EQ(m.maxPointId(), scanMax(m.pointStart()));
    EXPECT_EQ(m.maxTriangleId(), scanMax(m.triangleStart()));
    EXPECT_EQ(m.maxTexCoordId(1), scanMax(m.texCoordStart(1)));
    EXPECT_EQ(m.maxEdgeId(), m.maxTriangleId() == kInvalidId ? kInvalidId : 3 * m.maxTriangleId() + 2);
  };
  RawMesh m(3);
  for (unsigned i = 0; i < 40; ++i) {
    m.addPoint(Vec3f(float(i % 10), float(i / 10), 0.0f));
    m.addTexCoord(orb::geometry::Vec2f(float(i), 0.0f), 1);
  }
  for (unsigned i = 0; i < 20; ++i) m.addTriangle(i, i + 1, i + 10);
  m.buildNeighborInfo(true, true);
  check(m);
  // Free the top ids from the end downwards and from the middle.
  for (unsigned t : {19u, 18u, 5u, 17u}) {
    m.removeTriangle(t);
    check(m);
  }
  for (unsigned id : {39u, 37u, 38u, 0u}) {
    m.removeTexCoord(id, 1);
    check(m);
  }
  for (unsigned p : {39u, 38u, 20u}) {
    m.removePoint(p);
    check(m);
  }
  // Duplicated points at the top weld away; duplicate triangles at the top go too.
  const unsigned a = m.addPoint(m.point(1)), b = m.addPoint(m.point(2)), c = m.addPoint(m.point(11));
  m.addTriangle(a, b, c);
  m.addTriangle(1, 2, 11);
  EXPECT_EQ(m.mergePoints(1e-6f, 7, false, false, 0.f, kInvalidId, true, false), 3u);
  check(m);
  RawMesh copy(m);
  check(copy);
  while (m.maxTriangleId() != kInvalidId) m.removeTriangle(m.maxTriangleId());
  check(m);
  EXPECT_EQ(m.maxTriangleId() + 1, 0u);
  for (unsigned id = 0; id < 40; ++id) m.removeTexCoord(id, 1);
  EXPECT_EQ(m.maxTexCoordId(1), kInvalidId);
  check(copy);
}

// Walking the valid ids while the table grows, shrinks or is deleted: each id present at the start
// and still valid is visited once, new ones are not, and nothing is read from released storage.
TEST(MeshIds, WalksSurviveEditsOfTheirTable) {
  RawMesh m(3);
  for (unsigned i = 0; i < 6; ++i) m.addPoint(Vec3f(float(i), float(i % 2), 0.0f));
  for (unsigned i = 0; i < 4; ++i) m.addTriangle(i, i + 1, i + 2);
  std::vector<unsigned> seen;
  for (auto it = m.triangleStart(); it.valid(); ++it) {
    seen.push_back(*it);
    for (int k = 0; k < 50; ++k) m.addTriangle(0, 1, 2);  // reallocates the validity table
    if (*it == 1) m.removeTriangle(2);
  }
  EXPECT_EQ(seen, (std::vector<unsigned>{0, 1, 3}));
  seen.clear();
  for (unsigned p : m.points()) {
    seen.push_back(p);
    for (int k = 0; k < 50; ++k) m.addPoint(Vec3f(0, 0, 0));
  }
  EXPECT_EQ(seen.size(), 6u);
  for (unsigned i = 0; i < 10; ++i) m.addTexCoord(orb::geometry::Vec2f(0, 0), 3);
  seen.clear();
  for (auto it = m.texCoordStart(3); it.valid(); ++it) {
    seen.push_back(*it);
    if (*it == 4) m.deleteTexCoords(3);
  }
  EXPECT_EQ(seen, (std::vector<unsigned>{0, 1, 2, 3, 4}));
}
