// UV point table, UV triangles from texture coordinates, the corner iterator, corner moves and
// UV positions.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "common/TestSupport.h"

namespace {

using namespace orb::test;
using orb::uv::UVMesh;

TEST(UVMeshPoints, SeamlessClosedMeshHasOneUVPointPerPointInPointOrder) {
  auto raw = octahedron();
  setSeamlessTexCoords(*raw, 0);
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVPointToPointMap());
  EXPECT_EQ(mesh->numUVPoints(), 6u);
  for (unsigned uv = 0; uv < 6; ++uv) EXPECT_EQ(mesh->getPointOfUVPoint(uv), uv);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  EXPECT_EQ(mesh->numUVPoints(), 6u);
  for (unsigned e = 0; e < 24; ++e) EXPECT_EQ(mesh->edgeUVPoint(e, 0), raw->edgeStart(e));
  EXPECT_TRUE(mesh->validateUVPoints(0));
  for (unsigned uv = 0; uv < 6; ++uv) {
    unsigned corners = 0;
    for (auto it = mesh->uvPointIterator(uv, 0); !it.stop(); ++it) {
      EXPECT_EQ(raw->edgeStart(*it), uv);
      ++corners;
    }
    EXPECT_EQ(corners, raw->backRefs(uv).size());
  }
}

TEST(UVMeshPoints, OneSplitPointAddsOneUVPointThatASecondUnitReuses) {
  auto raw = octahedron();
  // Point 4 (the top) has two texture coordinates: one on triangles 0 and 1, one on 2 and 3.
  auto key = [&](unsigned t, unsigned c) {
    unsigned p = raw->triangle(t)[c];
    return std::make_pair(p, p == 4 && t >= 2 ? 1 : 0);
  };
  setTexCoordsByKey(*raw, 0, key);
  setTexCoordsByKey(*raw, 1, key);
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  EXPECT_EQ(mesh->numUVPoints(), 7u);
  EXPECT_EQ(mesh->getPointOfUVPoint(6), 4u);
  for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(mesh->edgeUVPoint(3 * t + 2, 0), t < 2 ? 4u : 6u);
  ASSERT_TRUE(mesh->createUVTriangles(1));
  EXPECT_EQ(mesh->numUVPoints(), 7u);  // reused, not added
  for (unsigned e = 0; e < 24; ++e) EXPECT_EQ(mesh->edgeUVPoint(e, 1), mesh->edgeUVPoint(e, 0));
  // A unit without texture coordinates puts every corner of a point on its first UV point.
  ASSERT_TRUE(mesh->createUVTriangles(2));
  for (unsigned e = 0; e < 24; ++e) EXPECT_EQ(mesh->edgeUVPoint(e, 2), raw->edgeStart(e));
  EXPECT_FALSE(mesh->isUVPointUsed(6, 2));
  EXPECT_TRUE(mesh->isUVPointUsed(6, 1));
  EXPECT_TRUE(mesh->isUVPointUsed(6, kInvalidId));
}

TEST(UVMeshPoints, EmptyUVTrianglesAndUnusedUVPoints) {
  auto raw = quad();
  setSeamlessTexCoords(*raw, 0);
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0, true));
  for (unsigned e = 0; e < 6; ++e) EXPECT_EQ(mesh->edgeUVPoint(e, 0), kInvalidId);
  EXPECT_TRUE(mesh->uvPointIterator(0, 0).stop());
  EXPECT_FALSE(mesh->isUVPointUsed(0, kInvalidId));
  EXPECT_EQ(mesh->getUVPointTexCoordId(0, 0), kInvalidId);
  // An existing array is not refilled.
  EXPECT_TRUE(mesh->createUVTriangles(0, false));
  EXPECT_EQ(mesh->edgeUVPoint(0, 0), kInvalidId);

  // A UV point whose mesh point is none has no corners.
  unsigned lost = mesh->addUVPoint(kInvalidId);
  EXPECT_EQ(lost, 4u);
  EXPECT_TRUE(mesh->uvPointIterator(lost, 0).stop());
  EXPECT_FALSE(mesh->isUVPointUsed(lost, kInvalidId));
  EXPECT_EQ(mesh->getUVPointTexCoordId(lost, 0), kInvalidId);
  mesh->setUVPointTexCoord(lost, {1, 1}, 0);  // nothing to write
  EXPECT_EQ(mesh->getUVPointTexCoord(lost, 0), Vec2f(0, 0));
}

// One texture coordinate per corner for the quad, so moves are visible in the ids.
std::shared_ptr<UVMesh> quadWithCornerTexCoords(std::shared_ptr<RawMesh>& raw) {
  raw = quad();
  setSeamlessTexCoords(*raw, 0);
  auto mesh = wrap(raw);
  EXPECT_TRUE(mesh->createUVTriangles(0));
  return mesh;
}

TEST(UVMeshPoints, MovingACornerOntoTheSameAnUnusedAndAUsedUVPoint) {
  std::shared_ptr<RawMesh> raw;
  auto mesh = quadWithCornerTexCoords(raw);
  const unsigned coords = raw->numTexCoords(0);

  // Corner 3 (triangle 1, point 0) onto the UV point it has: nothing changes.
  mesh->setEdgeUVPoint(3, 0, 0, false);
  EXPECT_EQ(raw->numTexCoords(0), coords);

  // Onto a new UV point of its point: one new texture coordinate with the corner's old position.
  const Vec2f before = raw->edgeStartTexCoord(3, 0);
  unsigned fresh = mesh->addUVPoint(0);
  mesh->setEdgeUVPoint(3, fresh, 0, false);
  EXPECT_EQ(raw->numTexCoords(0), coords + 1);
  EXPECT_EQ(mesh->edgeUVPoint(3, 0), fresh);
  EXPECT_NE(raw->edgeStartTexCoordId(3, 0), raw->edgeStartTexCoordId(0, 0));
  EXPECT_EQ(raw->edgeStartTexCoord(3, 0), before);
  EXPECT_EQ(mesh->getUVPointTexCoordId(fresh, 0), raw->edgeStartTexCoordId(3, 0));

  // Back onto the used UV point 0: the corner takes that point's texture coordinate id.
  mesh->setEdgeUVPoint(3, 0, 0, false);
  EXPECT_EQ(raw->numTexCoords(0), coords + 1);
  EXPECT_EQ(raw->edgeStartTexCoordId(3, 0), raw->edgeStartTexCoordId(0, 0));
  EXPECT_FALSE(mesh->isUVPointUsed(fresh, 0));

  // setUVTriangle never changes texture coordinate ids.
  const Vec3u ids = raw->texCoordTriIndices(1, 0);
  mesh->setUVTriangle(1, fresh, 2, 3, 0);
  EXPECT_EQ(raw->texCoordTriIndices(1, 0), ids);
  EXPECT_EQ(mesh->edgeUVPoint(3, 0), fresh);
}

// A UV point whose first corner has no texture coordinate still has a corner: a corner moved onto
// it takes that id (none) and no coordinate is added.
TEST(UVMeshPoints, MovingACornerOntoAUVPointWhoseFirstCornerHasNoTexCoord) {
  std::shared_ptr<RawMesh> raw;
  auto mesh = quadWithCornerTexCoords(raw);
  const unsigned target = mesh->addUVPoint(0);
  mesh->setEdgeUVPoint(0, target, 0, true);       // corner 0 (point 0) onto it, coordinate kept
  raw->texCoordTriIndices(0, 0)[0] = kInvalidId;  // the host cleared that corner's coordinate
  ASSERT_TRUE(mesh->isUVPointUsed(target, 0));
  ASSERT_EQ(mesh->getUVPointTexCoordId(target, 0), kInvalidId);
  const unsigned coords = raw->numTexCoords(0);
  const unsigned slots = raw->texCoordSlots(0);

  mesh->setEdgeUVPoint(3, target, 0, false);  // corner 3 (triangle 1, point 0) follows
  EXPECT_EQ(mesh->edgeUVPoint(3, 0), target);
  EXPECT_EQ(raw->edgeStartTexCoordId(3, 0), kInvalidId);
  EXPECT_EQ(raw->numTexCoords(0), coords);
  EXPECT_EQ(raw->texCoordSlots(0), slots);
}

TEST(UVMeshPoints, CornersOfATriangleThatShareTheOldUVPointFollowIt) {
  // A triangle whose first two corners lie on one point (and so on one UV point).
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}});
  setSeamlessTexCoords(*raw, 0);
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  ASSERT_EQ(mesh->edgeUVPoint(0, 0), mesh->edgeUVPoint(1, 0));
  unsigned fresh = mesh->addUVPoint(0);
  mesh->setEdgeUVPoint(1, fresh, 0, false);
  EXPECT_EQ(mesh->edgeUVPoint(0, 0), fresh);
  EXPECT_EQ(mesh->edgeUVPoint(1, 0), fresh);
  EXPECT_EQ(mesh->edgeUVPoint(2, 0), 1u);
  EXPECT_EQ(raw->edgeStartTexCoordId(0, 0), raw->edgeStartTexCoordId(1, 0));
  // With keepTexCoords the other corner stays.
  mesh->setEdgeUVPoint(1, 0, 0, true);
  EXPECT_EQ(mesh->edgeUVPoint(0, 0), fresh);
  EXPECT_EQ(mesh->edgeUVPoint(1, 0), 0u);
}

TEST(UVMeshPoints, PositionsAreWrittenAtEveryCorner) {
  auto raw = octahedron();
  // Every corner its own texture coordinate id (all with the same value per point).
  raw->createTexCoords(0);
  for (unsigned t = 0; t < 8; ++t) {
    Vec3u ids;
    for (unsigned c = 0; c < 3; ++c) ids[c] = raw->addTexCoord({float(raw->triangle(t)[c]), 0}, 0);
    raw->setTexCoordIndices(t, ids, 0);
  }
  auto mesh = wrap(raw);
  // Without splitting, each corner becomes a UV point of its own.
  ASSERT_TRUE(mesh->createUVTriangles(0, true));
  for (unsigned e = 0; e < 24; ++e) mesh->setEdgeUVPoint(e, raw->edgeStart(e), 0, true);
  mesh->setUVPointTexCoord(4, {0.25f, 0.5f}, 0);
  for (unsigned k : raw->backRefs(4)) EXPECT_EQ(raw->edgeStartTexCoord(k, 0), Vec2f(0.25f, 0.5f));
  EXPECT_EQ(mesh->getUVPointTexCoord(4, 0), Vec2f(0.25f, 0.5f));
  EXPECT_EQ(mesh->edgeStartUVPointTexCoord(raw->backRefs(4)[0], 0), Vec2f(0.25f, 0.5f));
  EXPECT_EQ(raw->edgeStartTexCoord(0, 0), Vec2f(0, 0));
}

TEST(UVMeshPoints, ValidationFindsAWrongPointAndASplitChart) {
  std::shared_ptr<RawMesh> raw;
  auto mesh = quadWithCornerTexCoords(raw);
  raw->createChartIdxArray(0);
  EXPECT_TRUE(mesh->validateUVPoints(0));
  raw->setChartIdx(1, 0, 2);  // UV points 0 and 2 now have corners in two charts
  EXPECT_FALSE(mesh->validateUVPoints(0));
  raw->setChartIdx(1, 0, 0);
  mesh->setPointOfUVPoint(3, 1);
  EXPECT_FALSE(mesh->validateUVPoints(0));
}

TEST(UVMeshPoints, ExistingUVPointsOfAPointAreReusedInAscendingOrder) {
  auto raw = octahedron();
  // Point 4 (in triangles 0..3) gets two extra UV points before the fill.
  setTexCoordsByKey(*raw, 0, [&](unsigned t, unsigned c) {
    unsigned p = raw->triangle(t)[c];
    return std::make_pair(p, p == 4 ? t / 2 : 0u);  // two coordinates at point 4
  });
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVPointToPointMap());
  const unsigned a = mesh->addUVPoint(4), b = mesh->addUVPoint(4);
  ASSERT_EQ(a, 6u);
  ASSERT_EQ(b, 7u);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  EXPECT_EQ(mesh->numUVPoints(), 8u);  // nothing added
  // Corner order of point 4: triangles 0, 1 (first coordinate) then 2, 3 (second).
  for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(mesh->edgeUVPoint(3 * t + 2, 0), t < 2 ? 4u : a);
  EXPECT_FALSE(mesh->isUVPointUsed(b, 0));
  EXPECT_TRUE(mesh->validateUVPoints(0));
}

TEST(UVMeshPoints, CornersWithoutTexCoordsAndNonManifoldSides) {
  // Three triangles on the side 0-1 (non-manifold); the last one has no coordinate ids.
  auto raw =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  raw->createTexCoords(0);
  for (unsigned t = 0; t < 2; ++t) {
    Vec3u ids;
    for (unsigned c = 0; c < 3; ++c) ids[c] = raw->addTexCoord({float(t), float(c)}, 0);
    raw->setTexCoordIndices(t, ids, 0);
  }
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  ASSERT_TRUE(mesh->createSegmentationEdges(0));
  ASSERT_TRUE(mesh->buildSegmentationEdgeBackRefs(0));
  ASSERT_TRUE(mesh->buildSegmentationEdgeToEdgeBackRefs(0));
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));
  EXPECT_TRUE(mesh->validateUVPoints(0));
  std::vector<unsigned> seams;
  for (unsigned uv = 0; uv <= mesh->maxUVPointId(); ++uv) mesh->isUVPointManifold(uv, 0, seams);
  // A corner without a coordinate moved onto a new UV point gets a coordinate of its own.
  const unsigned coords = raw->numTexCoords(0);
  unsigned fresh = mesh->addUVPoint(4);
  mesh->setEdgeUVPoint(8, fresh, 0, false);
  EXPECT_EQ(raw->numTexCoords(0), coords + 1);
  EXPECT_EQ(mesh->edgeUVPoint(8, 0), fresh);
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));
}

// On a real mesh with texture coordinates: the UV points are exactly the distinct (point, texture
// coordinate id) pairs of the corners, each pair on one UV point.
TEST(UVMeshPoints, RealMeshUVPointsAreTheDistinctPointCoordinatePairs) {
  auto raw = std::make_shared<RawMesh>(3);
  std::string err;
  if (!orb::test::loadMesh("spot.obj", *raw, &err)) ORBUV_MESH_MISSING(err);
  raw->buildNeighborInfo(true, true);
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  std::map<std::pair<unsigned, unsigned>, unsigned> uvOfPair;
  std::set<unsigned> usedPoints;
  for (auto it = raw->triangleStart(); it.valid(); ++it)
    for (unsigned e = 3 * *it; e < 3 * *it + 3; ++e) {
      const unsigned uv = mesh->edgeUVPoint(e, 0);
      ASSERT_NE(uv, kInvalidId);
      ASSERT_EQ(mesh->getPointOfUVPoint(uv), raw->edgeStart(e));
      auto [pos, inserted] =
          uvOfPair.emplace(std::make_pair(raw->edgeStart(e), raw->edgeStartTexCoordId(e, 0)), uv);
      ASSERT_EQ(pos->second, uv);
      usedPoints.insert(raw->edgeStart(e));
    }
  std::set<unsigned> distinctUvs;
  for (auto& [pair, uv] : uvOfPair) distinctUvs.insert(uv);
  EXPECT_EQ(distinctUvs.size(), uvOfPair.size());
  EXPECT_EQ(mesh->numUVPoints(), uvOfPair.size() + (raw->numPoints() - usedPoints.size()));
  EXPECT_TRUE(mesh->validateUVPoints(0));
}

}  // namespace
