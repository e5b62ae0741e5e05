// Further checks of pinning over shared meshes, triangle frames and texture coordinate splitting.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "common/MeshBuilders.h"

namespace {

using namespace orb::test;
using orb::uv::UVMesh;
using Vec2d = orb::math::Vec2<double>;

// A pin set after another holder of the platform mesh replaced the feature array lands in the
// live array, not in the freed one.
TEST(UVMeshReview, PinningFollowsAFeatureArrayReplacedByAnotherHolder) {
  auto raw = quad();
  auto first = wrap(raw);
  UVMesh second(raw);
  ASSERT_TRUE(first->createUVTriangles(0));
  ASSERT_TRUE(first->createUVPointFeatures(0));
  ASSERT_TRUE(second.hasUVPointFeatures(0));
  ASSERT_TRUE(first->deleteUVPointFeatures(0));
  EXPECT_FALSE(second.setUVPointPinned(1, true, 0));  // no feature array any more
  ASSERT_TRUE(first->createUVPointFeatures(0));
  EXPECT_TRUE(second.setUVPointPinned(1, true, 0));
  EXPECT_TRUE(first->isUVPointPinned(1, 0));
  EXPECT_TRUE(second.hasPinnedUVPoints(0));
}

// Frames of 3-4-5 triangles worked out by hand, with the right angle at each corner in turn.
TEST(UVMeshReview, FramesOfThreeFourFiveTriangles) {
  struct Case {
    std::vector<Vec3f> pts;
    Vec2d p1, p2;
  } cases[] = {
      {{{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {3, 0}, {0, 4}},            // right angle at the first corner
      {{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}, {3, 0}, {3, 4}},            // at the second: cos = 3/5
      {{{0, 0, 0}, {0, 0, 5}, {0, 2.4f, 3.2f}}, {5, 0}, {3.2, 2.4}},  // at the third: cos = 4/5
      {{{0, 0, 0}, {3, 0, 0}, {0, -4, 0}}, {3, 0}, {0, 4}},           // clockwise in space, still y > 0
  };
  for (const Case& c : cases) {
    auto raw = makeMesh(c.pts, {{0, 1, 2}});
    auto mesh = wrap(raw);
    ASSERT_TRUE(mesh->createTriangle2DPositions());
    ASSERT_TRUE(mesh->hasValidTriangle2DPositions(0));
    auto p = mesh->getTriangle2DPositions(0);
    EXPECT_EQ(p[0], Vec2d(0, 0));
    EXPECT_NEAR(p[1].x, c.p1.x, 1e-6);
    EXPECT_EQ(p[1].y, 0.0);
    EXPECT_NEAR(p[2].x, c.p2.x, 1e-6);
    EXPECT_NEAR(p[2].y, c.p2.y, 1e-6);
  }
}

}  // namespace

namespace {

// Preparation and fan checks on empty meshes, missing arrays and ids out of range answer cleanly.
TEST(UVMeshReview, PreparationAndFansOnBadInput) {
  {
    auto raw = std::make_shared<RawMesh>(3);
    auto mesh = wrap(raw);
    mesh->weldPoints(1e-3f);
    mesh->splitSharedTexCoords();
    raw->createTriangleFaceIdxArray();
    mesh->createFaceBorderEdgeFeatures(0x800000u);
    EXPECT_TRUE(mesh->createTriangle2DPositions());
    ASSERT_TRUE(mesh->createUVTriangles(0));
    EXPECT_TRUE(mesh->checkManifoldUVPoints(0));
    EXPECT_TRUE(mesh->collectNonManifoldUVPointEdges(0).empty());
    std::vector<unsigned> tris;
    unsigned p = 0;
    EXPECT_EQ(mesh->fillSmallHole({kInvalidId, 5}, tris, p), kInvalidId);
    EXPECT_EQ(mesh->getEdgePinnedMask(0), 0u);
  }
  auto raw = fan(5, false);
  setFanSeams(*raw, 0, 5, {1, 3});
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  std::vector<unsigned> seams;
  EXPECT_TRUE(mesh->isUVPointManifold(1000, 0, seams));
  EXPECT_TRUE(mesh->isUVPointManifold(0, 9, seams));
  EXPECT_TRUE(mesh->checkManifoldUVPoints(9));
  EXPECT_TRUE(mesh->collectNonManifoldUVPointEdges(9).empty());
  EXPECT_TRUE(seams.empty());
  std::vector<unsigned> tris;
  unsigned p = 0;
  EXPECT_EQ(mesh->fillSmallHole({kInvalidId, 0xFFFFFFFEu, 100000}, tris, p), kInvalidId);
  EXPECT_EQ(raw->numTriangles(), 4u);
  // The open fan: boundary (one cut) plus two seams.
  EXPECT_FALSE(mesh->isUVPointManifold(0, 0, seams));
  EXPECT_EQ(seams.size(), 4u);
}

}  // namespace
