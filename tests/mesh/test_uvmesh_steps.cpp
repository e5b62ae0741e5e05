// Per-step arrays: pinning, UV point features and values, point values, edge weights, flat
// triangle frames and blended distortion.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/ArrayIdentities.h"

namespace {

using namespace orb::test;
using orb::uv::UVMesh;
using Vec2d = orb::math::Vec2<double>;
using Vec3d = orb::math::Vec3<double>;

TEST(UVMeshPinning, PinsAreCountedOncePerUVPoint) {
  auto mesh = wrap(quad());
  ASSERT_TRUE(mesh->createUVTriangles(0));
  EXPECT_FALSE(mesh->setUVPointPinned(0, true, 0));  // no feature array yet
  ASSERT_TRUE(mesh->createUVPointFeatures(0));
  EXPECT_TRUE(mesh->setUVPointPinned(1, true, 0));
  EXPECT_FALSE(mesh->setUVPointPinned(1, true, 0));
  EXPECT_TRUE(mesh->hasPinnedUVPoints(0));
  EXPECT_TRUE(mesh->isUVPointPinned(1, 0));
  EXPECT_FALSE(mesh->setUVPointPinned(4, true, 0));  // beyond the table
  EXPECT_TRUE(mesh->setUVPointPinned(1, false, 0));
  EXPECT_FALSE(mesh->setUVPointPinned(1, false, 0));
  EXPECT_FALSE(mesh->hasPinnedUVPoints(0));

  mesh->addUVPointFeature(2, 3, 0);
  EXPECT_TRUE(mesh->isUVPointPinned(2, 0));
  EXPECT_EQ(mesh->getUVPointFeature(2, 0), 3u);
  EXPECT_TRUE(mesh->hasPinnedUVPoints(0));
  mesh->removeUVPointFeature(2, 2, 0);
  EXPECT_EQ(mesh->getUVPointFeature(2, 0), 1u);
  EXPECT_FALSE(mesh->hasPinnedUVPoints(0));
  mesh->setUVPointFeature(3, 6, 0);
  EXPECT_TRUE(mesh->hasPinnedUVPoints(0));
  mesh->setUVPointFeature(3, 4, 0);
  EXPECT_FALSE(mesh->hasPinnedUVPoints(0));
  EXPECT_TRUE(mesh->checkUVPointFeature(3, 4, 0));

  mesh->addUVPointFeature(0, kPinnedUVPoint, 0);
  ASSERT_TRUE(mesh->deleteUVPointFeatures(0));
  EXPECT_FALSE(mesh->hasPinnedUVPoints(0));
}

TEST(UVMeshPinning, EmptyTableRefusesPins) {
  auto mesh = wrap(makeMesh({}, {}));
  ASSERT_TRUE(mesh->createUVPointFeatures(0));
  EXPECT_EQ(mesh->maxUVPointId(), kInvalidId);
  EXPECT_FALSE(mesh->setUVPointPinned(0, true, 0));
  EXPECT_FALSE(mesh->hasPinnedUVPoints(0));
}

// A new UV mesh over marked data counts the marks, so unpinning them never drives the count
// below zero.
TEST(UVMeshPinning, AttachedPinsAreCounted) {
  auto raw = quad();
  {
    auto first = wrap(raw);
    ASSERT_TRUE(first->createUVTriangles(0));
    ASSERT_TRUE(first->createUVPointFeatures(0));
    first->setUVPointPinned(0, true, 0);
    first->setUVPointPinned(3, true, 0);
    UVMesh copy(*raw);  // attaches the marked array of the copy
    EXPECT_TRUE(copy.hasPinnedUVPoints(0));
    EXPECT_TRUE(copy.setUVPointPinned(0, false, 0));
    EXPECT_TRUE(copy.hasPinnedUVPoints(0));
    EXPECT_TRUE(copy.setUVPointPinned(3, false, 0));
    EXPECT_FALSE(copy.hasPinnedUVPoints(0));
    EXPECT_TRUE(copy.setUVPointPinned(1, true, 0));
    EXPECT_TRUE(copy.hasPinnedUVPoints(0));  // a count driven negative would hide this pin
  }
}

TEST(UVMeshPinning, EdgeMaskNumbersTheUnitsThatHaveFeatures) {
  auto raw = quad();
  auto mesh = wrap(raw);
  for (unsigned u : {0u, 1u, 2u}) ASSERT_TRUE(mesh->createUVTriangles(u));
  ASSERT_TRUE(mesh->createUVPointFeatures(0));
  ASSERT_TRUE(mesh->createUVPointFeatures(2));
  const unsigned corner = 4;  // triangle 1, point 2
  EXPECT_EQ(mesh->getEdgePinnedMask(corner), 0u);
  mesh->setUVPointPinned(mesh->edgeUVPoint(corner, 2), true, 2);
  EXPECT_EQ(mesh->getEdgePinnedMask(corner), 2u);  // unit 2 is the second unit with features
  mesh->setEdgePinnedMask(corner, 1u);
  EXPECT_TRUE(mesh->isUVPointPinned(mesh->edgeUVPoint(corner, 0), 0));
  EXPECT_FALSE(mesh->isUVPointPinned(mesh->edgeUVPoint(corner, 2), 2));
  EXPECT_EQ(mesh->getEdgePinnedMask(corner), 1u);
  EXPECT_FALSE(mesh->hasPinnedUVPoints(2));

  // A corner without a UV point in a unit reads as unpinned and is left alone.
  mesh->setEdgeUVPoint(corner, kInvalidId, 0, true);
  EXPECT_EQ(mesh->getEdgePinnedMask(corner), 0u);
  mesh->setEdgePinnedMask(corner, 3u);
  EXPECT_EQ(mesh->getEdgePinnedMask(corner), 2u);
}

TEST(UVMeshValues, ResetsWriteEveryIdUpToTheLargest) {
  auto mesh = wrap(quad());
  EXPECT_FALSE(mesh->resetUVPointMappedIndex());
  EXPECT_FALSE(mesh->resetUVPointScalar(1.0));
  ASSERT_TRUE(mesh->createUVPointMappedIndex());
  ASSERT_TRUE(mesh->createUVPointScalar());
  EXPECT_TRUE(mesh->hasUVPointToPointMap());
  for (unsigned uv = 0; uv < 4; ++uv) {
    EXPECT_EQ(mesh->getUVPointMappedIndex(uv), -1);
    mesh->setUVPointMappedIndex(uv, int(uv) + 10);
    mesh->setUVPointScalar(uv, 4.0);
  }
  // Free UV point 1 (a freed id keeps its slot).
  mesh->platformMesh()
      .getRawDataArray(orb::uv::arrays::identity(orb::uv::arrays::Single::UVPointToPointMap))
      ->remove(1);
  EXPECT_EQ(mesh->numUVPoints(), 3u);
  EXPECT_TRUE(mesh->resetUVPointMappedIndex());
  EXPECT_TRUE(mesh->resetUVPointScalar(0.5));
  for (unsigned uv = 0; uv < 4; ++uv) {
    EXPECT_EQ(mesh->getUVPointMappedIndex(uv), -1);
    EXPECT_EQ(mesh->getUVPointScalar(uv), 0.5);
  }
  // The freed id is reused by the next UV point, with the defaults.
  EXPECT_EQ(mesh->addUVPoint(2), 1u);
  EXPECT_EQ(mesh->getUVPointScalar(1), 0.0);
}

TEST(UVMeshValues, PointAndTriangleArrays) {
  auto raw = quad();
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createPointGeodesicValue());
  ASSERT_TRUE(mesh->createPointPredecessor());
  EXPECT_EQ(mesh->getPointPredecessor(3), kInvalidId);
  EXPECT_EQ(mesh->getPointGeodesicValue(3), 0.0f);
  unsigned p = raw->addPoint({5, 5, 5});
  mesh->setPointPredecessor(p, 2);
  mesh->setPointGeodesicValue(p, 1.5f);
  EXPECT_EQ(mesh->getPointPredecessor(p), 2u);
  EXPECT_EQ(mesh->getPointGeodesicValue(p), 1.5f);
  EXPECT_EQ(mesh->getPointGeodesicValueArrayID().name.toStdString(), "PointGeodesicValue");

  ASSERT_TRUE(mesh->createEdgeWeights());
  mesh->setTriangleEdgeWeights(1, {1.0, 2.0, 3.0});
  mesh->setEdgeWeight(4, 7.0);
  EXPECT_EQ(mesh->getEdgeWeight(3), 1.0);
  EXPECT_EQ(mesh->getEdgeWeight(4), 7.0);
  EXPECT_EQ(mesh->getEdgeWeight(5), 3.0);
  EXPECT_EQ(mesh->getEdgeWeight(0), 0.0);

  ASSERT_TRUE(mesh->createTriangleFeatureDistances(5));
  mesh->setTriangleFeatureDistance(1, 2.5f, 5);
  EXPECT_EQ(mesh->getTriangleFeatureDistance(1, 5), 2.5f);
  ASSERT_TRUE(mesh->createTriangleAtlas(5));
  EXPECT_EQ(mesh->getTriangleAtlas(0, 5), 0u);
  ASSERT_TRUE(mesh->createTriangle2DRotations());
  mesh->getTriangle2DRotation(0) = Vec2d(0.0, 1.0);
  EXPECT_EQ(mesh->getTriangle2DRotation(0).y, 1.0);
  EXPECT_EQ(mesh->getTriangle2DRotation(1).x, 1.0);
}

// The frame of a triangle is its shape: the side lengths and the angle at the first corner.
TEST(UVMeshFrames, FramesAreIsometricAndDegenerateTrianglesHaveNone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Triangle 0: legs 3 and 4 at the first corner, turned in space. 1: two coincident corners.
  // 2: a repeated point id. 3: a NaN coordinate. 4: an infinite coordinate. 5..: random.
  std::vector<Vec3f> pts = {{1, 2, 3},   {1 + 3 * 0.6f, 2 + 3 * 0.8f, 3},
                            {1, 2, 7},  // 0
                            {0, 0, 0},   {0, 0, 0},
                            {1, 0, 0},  // 3
                            {nan, 0, 0}, {inf, 0, 0}};
  std::vector<Vec3u> tris = {{0, 1, 2}, {3, 4, 5}, {3, 3, 5}, {6, 0, 1}, {7, 0, 1}};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
  for (int i = 0; i < 20; ++i) {
    unsigned base = unsigned(pts.size());
    for (int k = 0; k < 3; ++k) pts.push_back({coord(rng), coord(rng), coord(rng)});
    tris.push_back({base, base + 1, base + 2});
  }
  auto raw = makeMesh(pts, tris);
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createTriangle2DPositions());

  auto p = mesh->getTriangle2DPositions(0);
  EXPECT_EQ(p[0], Vec2d(0, 0));
  EXPECT_NEAR(p[1].x, 3.0, 1e-6);
  EXPECT_EQ(p[1].y, 0.0);
  EXPECT_NEAR(p[2].x, 0.0, 1e-6);
  EXPECT_NEAR(p[2].y, 4.0, 1e-6);
  for (unsigned t : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(mesh->hasValidTriangle2DPositions(t));
    for (const Vec2d& v : mesh->getTriangle2DPositions(t)) EXPECT_EQ(v, Vec2d(DBL_MAX, DBL_MAX));
  }
  for (unsigned t = 5; t < tris.size(); ++t) {
    ASSERT_TRUE(mesh->hasValidTriangle2DPositions(t));
    auto f = mesh->getTriangle2DPositions(t);
    const Vec3u& tr = raw->triangle(t);
    auto dist3 = [&](unsigned a, unsigned b) {
      return (Vec3d(raw->point(a)) - Vec3d(raw->point(b))).length();
    };
    EXPECT_NEAR((f[1] - f[0]).length(), dist3(tr.x, tr.y), 1e-4);
    EXPECT_NEAR((f[2] - f[0]).length(), dist3(tr.x, tr.z), 1e-4);
    EXPECT_NEAR((f[2] - f[1]).length(), dist3(tr.y, tr.z), 1e-4);
    EXPECT_GT(f[2].y, 0.0);  // counter-clockwise in its frame
    EXPECT_EQ(mesh->getEdge2DPosition(3 * t + 2), f[2]);
  }
  mesh->setEdge2DPosition(3 * 5 + 1, {9, 9});
  EXPECT_EQ(mesh->getTriangle2DPositions(5)[1], Vec2d(9, 9));
}

TEST(UVMeshFrames, BlendedDistortionFloorsAndCaps) {
  auto mesh = wrap(quad());
  ASSERT_TRUE(mesh->createTriangleDistortion(0));
  struct Case {
    Vec2d d;
    double weight, maxValue, expected;
  } cases[] = {
      {{DBL_MAX, DBL_MAX}, 0.5, 0.0, 1e-5},  // not computed
      {{1.0, DBL_MAX}, 0.5, 0.0, 1e-5},      // one half not computed
      {{1.0, 3.0}, 0.5, 0.0, 2.0},           // no cap: the plain blend
      {{1.0, 3.0}, 0.5, 1.5, 1.5 - 1e-5},    // capped below maxValue
      {{1.0, 3.0}, 0.0, 5.0, 1.0},           // weight 0: angle only
      {{1.0, 3.0}, 1.0, 5.0, 3.0},           // weight 1: area only
      {{0.0, 0.0}, 0.5, 5.0, 1e-5},          // floored
      {{-2.0, 0.0}, 0.5, 0.0, -1.0},         // no cap, no floor
  };
  for (const Case& c : cases) {
    mesh->setTriangleDistortion(1, c.d, 0);
    EXPECT_DOUBLE_EQ(mesh->getBlendedTriangleDistortion(1, c.weight, c.maxValue, 0), c.expected)
        << c.d.x << " " << c.d.y << " w " << c.weight << " max " << c.maxValue;
  }
}

// A pin set after another holder of the platform mesh replaced the feature array lands in the
// live array, not in the freed one.
TEST(UVMeshPinning, PinningFollowsAFeatureArrayReplacedByAnotherHolder) {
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
TEST(UVMeshFrames, FramesOfThreeFourFiveTriangles) {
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
