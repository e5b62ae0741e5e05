// Mesh preparation (welding, shared texture coordinates, face borders), the UV fan checks and
// hole filling.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>

#include "common/MeshBuilders.h"

namespace {

using namespace orb::test;
using orb::uv::UVMesh;

// Each texture coordinate id is used at one mesh point only.
void expectOnePointPerTexCoord(const RawMesh& raw, unsigned s) {
  std::map<unsigned, unsigned> pointOf;
  for (auto it = raw.triangleStart(); it.valid(); ++it)
    for (unsigned e = 3 * *it; e < 3 * *it + 3; ++e) {
      auto [pos, inserted] = pointOf.emplace(raw.edgeStartTexCoordId(e, s), raw.edgeStart(e));
      EXPECT_EQ(pos->second, raw.edgeStart(e)) << "coordinate " << pos->first;
    }
}

TEST(UVMeshPreparation, SplitSharedTexCoordsGivesEachIdOnePoint) {
  auto raw = octahedron();
  // Every corner of the mesh uses one of two coordinates: heavily shared.
  setTexCoordsByKey(*raw, 0, [&](unsigned t, unsigned c) { return raw->triangle(t)[c] % 2; });
  setSeamlessTexCoords(*raw, 3);
  auto mesh = wrap(raw);
  const Vec3u before = raw->texCoordTriIndices(0, 0);
  mesh->splitSharedTexCoords();
  expectOnePointPerTexCoord(*raw, 0);
  EXPECT_EQ(raw->numTexCoords(0), 6u);  // one copy per further point
  // The first point that uses a coordinate keeps it; copies keep the value.
  EXPECT_EQ(raw->edgeStartTexCoordId(raw->backRefs(0)[0], 0), before.x);
  for (auto it = raw->triangleStart(); it.valid(); ++it)
    for (unsigned e = 3 * *it; e < 3 * *it + 3; ++e)
      EXPECT_EQ(raw->edgeStartTexCoord(e, 0), raw->texCoord(raw->edgeStart(e) % 2, 0));
  // Already one coordinate per point: nothing added.
  EXPECT_EQ(raw->numTexCoords(3), 6u);
  mesh->splitSharedTexCoords();
  EXPECT_EQ(raw->numTexCoords(0), 6u);
  EXPECT_EQ(raw->numTexCoords(3), 6u);
}

TEST(UVMeshPreparation, WeldPointsWeldsThenSplitsUnlessCancelled) {
  // Two triangles of a quad with their own copies of the shared side's points.
  auto build = [] {
    auto raw =
        makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
    // One coordinate per corner position, shared across the duplicated points.
    setTexCoordsByKey(*raw, 0, [&](unsigned t, unsigned c) {
      const Vec3f& p = raw->point(raw->triangle(t)[c]);
      return std::make_pair(p.x, p.y);
    });
    return raw;
  };
  auto raw = build();
  auto mesh = wrap(raw);
  mesh->weldPoints(1e-4f);
  EXPECT_EQ(raw->numPoints(), 4u);
  expectOnePointPerTexCoord(*raw, 0);

  // Points apart that share coordinate ids: split after the welds, unless cancelled.
  auto shared = quad();
  setTexCoordsByKey(*shared, 0, [&](unsigned t, unsigned c) { return shared->triangle(t)[c] % 2; });
  auto cancelled = quad();
  setTexCoordsByKey(*cancelled, 0, [&](unsigned t, unsigned c) { return cancelled->triangle(t)[c] % 2; });
  wrap(shared)->weldPoints(1e-4f);
  EXPECT_EQ(shared->numPoints(), 4u);
  EXPECT_EQ(shared->numTexCoords(0), 4u);
  expectOnePointPerTexCoord(*shared, 0);
  int calls = 0;
  wrap(cancelled)->weldPoints(1e-4f, [&] { return ++calls >= 1; });
  EXPECT_EQ(cancelled->numTexCoords(0), 2u);
}

TEST(UVMeshPreparation, FaceBorderFeatures) {
  auto raw = quad();
  auto mesh = wrap(raw);
  mesh->createFaceBorderEdgeFeatures(0x800000u);
  EXPECT_FALSE(raw->hasEdgeFeatures());  // no face indices: nothing at all

  raw->createTriangleFaceIdxArray();
  raw->setTriangleFaceIdx(0, 1);
  raw->setTriangleFaceIdx(1, 2);
  raw->createEdgeFeatures();
  raw->setEdgeFeature(0, 4);
  mesh->createFaceBorderEdgeFeatures(0x800000u);
  for (unsigned e = 0; e < 6; ++e) EXPECT_EQ(raw->edgeFeature(e), 0x800000u) << e;  // replaced everywhere

  raw->setTriangleFaceIdx(1, 1);
  for (unsigned e = 0; e < 6; ++e) raw->setEdgeFeature(e, 0);
  mesh->createFaceBorderEdgeFeatures(16u);
  EXPECT_EQ(raw->edgeFeature(2), 0u);  // the shared side lies inside one face
  EXPECT_EQ(raw->edgeFeature(3), 0u);
  EXPECT_EQ(raw->edgeFeature(0), 16u);  // mesh boundary
}

TEST(UVMeshPreparation, DegeneratePredicates) {
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 0, 1}});
  auto mesh = wrap(raw);
  EXPECT_FALSE(mesh->isTriangleDegenerated(0));
  EXPECT_TRUE(mesh->isTriangleDegenerated(1));
  EXPECT_TRUE(mesh->isEdgeDegenerated(3));
  EXPECT_FALSE(mesh->isEdgeDegenerated(4));
  EXPECT_TRUE(mesh->isTriangleUnflagged(0));
  raw->createTriangleFeatureArray();
  raw->setTriangleFeature(0, 1);
  EXPECT_FALSE(mesh->isTriangleUnflagged(0));
  EXPECT_TRUE(mesh->isTriangleUnflagged(1));
}

// The fan around the centre of a closed 6-triangle fan with seams along some spokes.
struct FanCase {
  std::set<unsigned> seams;
  bool closed;
  bool manifold;
  unsigned recordedPairs;
};

void PrintTo(const FanCase& c, std::ostream* os) {
  *os << (c.closed ? "closed" : "open") << " fan, seams";
  for (unsigned s : c.seams) *os << " " << s;
}

std::string fanName(const ::testing::TestParamInfo<FanCase>& info) {
  std::string name = info.param.closed ? "Closed" : "Open";
  for (unsigned s : info.param.seams) name += "_" + std::to_string(s);
  return name;
}

class UVMeshFan : public ::testing::TestWithParam<FanCase> {};

TEST_P(UVMeshFan, CutsAroundTheCentre) {
  const FanCase& c = GetParam();
  auto raw = fan(6, c.closed);
  setFanSeams(*raw, 0, 6, c.seams);
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  // The centre's UV points: one per sector.
  std::vector<unsigned> seamEdges{42};
  EXPECT_EQ(mesh->isUVPointManifold(0, 0, seamEdges), c.manifold);
  ASSERT_EQ(seamEdges.size(), 1 + 2 * c.recordedPairs);
  EXPECT_EQ(seamEdges[0], 42u);  // appended, not replaced
  for (unsigned i = 1; i < seamEdges.size(); i += 2) {
    const unsigned f = seamEdges[i], g = seamEdges[i + 1];
    EXPECT_EQ(raw->neighbor(f), g);
    EXPECT_EQ(raw->edgeStart(f), 0u);
    EXPECT_TRUE(c.seams.count(raw->edgeEnd(f) - 1));
  }
  EXPECT_EQ(mesh->checkManifoldUVPoints(0), c.manifold);
  // Every UV point of the centre runs the test on the same fan.
  unsigned centreUvs = 0;
  for (unsigned uv = 0; uv <= mesh->maxUVPointId(); ++uv) centreUvs += mesh->getPointOfUVPoint(uv) == 0;
  EXPECT_EQ(mesh->collectNonManifoldUVPointEdges(0).size(),
            c.manifold ? 0u : 2 * c.recordedPairs * centreUvs);
}

INSTANTIATE_TEST_SUITE_P(Seams, UVMeshFan,
                         ::testing::Values(FanCase{{}, true, true, 0}, FanCase{{0, 3}, true, true, 0},
                                           FanCase{{0, 2, 4}, true, false, 3},
                                           FanCase{{1, 2, 3, 5}, true, false, 4},
                                           // open fan: the boundary counts as one cut, never recorded
                                           FanCase{{2}, false, true, 0}, FanCase{{2, 4}, false, false, 2}),
                         fanName);

TEST(UVMeshFanChart, ChartRestrictsTheFan) {
  auto raw = fan(6, true);
  setFanSeams(*raw, 0, 6, {0, 2, 4});
  raw->createChartIdxArray(0);
  for (unsigned t = 0; t < 6; ++t) raw->setChartIdx(t, 0, t < 2 ? 1 : 2);
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  std::vector<unsigned> seams;
  EXPECT_TRUE(mesh->isUVPointManifold(0, 0, seams, 7));  // no corner in chart 7
  // Chart 1 (triangles 0, 1) sees spokes 0, 1, 2 of which 0 and 2 are seams: fewer than three.
  EXPECT_TRUE(mesh->isUVPointManifold(0, 0, seams, 1));
  EXPECT_FALSE(mesh->isUVPointManifold(0, 0, seams, kInvalidId));
  EXPECT_EQ(seams.size(), 6u);
}

TEST(UVMeshFanChart, WithoutTheTableOrUVTriangles) {
  auto raw = fan(6, true);
  auto mesh = wrap(raw);
  std::vector<unsigned> seams;
  EXPECT_TRUE(mesh->checkManifoldUVPoints(0));
  EXPECT_TRUE(mesh->collectNonManifoldUVPointEdges(0).empty());
  ASSERT_TRUE(mesh->createUVPointToPointMap());
  EXPECT_TRUE(mesh->isUVPointManifold(0, 0, seams));  // no UV triangles
  unsigned lost = mesh->addUVPoint(kInvalidId);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  EXPECT_TRUE(mesh->isUVPointManifold(lost, 0, seams));
  EXPECT_TRUE(seams.empty());
}

TEST(UVMeshHoles, FillSmallHoleChecksFirstAndAddsAUVPoint) {
  // An octahedron without its last triangle: a hole of three boundary half-edges.
  auto raw = octahedron();
  raw->removeTriangle(7);
  raw->buildNeighborInfo(true, true);
  std::vector<unsigned> hole;
  for (auto it = raw->triangleStart(); it.valid(); ++it)
    for (unsigned e = 3 * *it; e < 3 * *it + 3; ++e)
      if (raw->boundaryEdge(e)) hole.push_back(e);
  ASSERT_EQ(hole.size(), 3u);
  auto mesh = wrap(raw);

  std::vector<unsigned> newTriangles;
  unsigned newPoint = 0;
  EXPECT_EQ(mesh->fillSmallHole(hole, newTriangles, newPoint), kInvalidId);  // no UV point table
  EXPECT_EQ(raw->numTriangles(), 7u);

  ASSERT_TRUE(mesh->createUVTriangles(0));
  std::vector<unsigned> withInterior = hole;
  withInterior.push_back(0);
  EXPECT_EQ(mesh->fillSmallHole(withInterior, newTriangles, newPoint), kInvalidId);
  EXPECT_EQ(raw->numTriangles(), 7u);
  EXPECT_EQ(raw->numPoints(), 6u);
  EXPECT_TRUE(newTriangles.empty());

  const unsigned uv = mesh->fillSmallHole(hole, newTriangles, newPoint);
  ASSERT_NE(uv, kInvalidId);
  EXPECT_EQ(mesh->getPointOfUVPoint(uv), newPoint);
  EXPECT_EQ(uv, 6u);
  EXPECT_EQ(newTriangles.size(), 3u);
  for (unsigned t : newTriangles)
    for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(mesh->edgeUVPoint(3 * t + c, 0), kInvalidId);
  EXPECT_EQ(mesh->fillSmallHole({}, newTriangles, newPoint), kInvalidId);
}

// Preparation and fan checks on empty meshes, missing arrays and ids out of range answer cleanly.
TEST(UVMeshPreparation, PreparationAndFansOnBadInput) {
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
