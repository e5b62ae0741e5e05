// Segmentation edges: building, back references, lookup, features and the upkeep of corner moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/MeshBuilders.h"

namespace {

using namespace orb::test;
using orb::uv::UVMesh;

std::shared_ptr<UVMesh> withEdges(const std::shared_ptr<RawMesh>& raw, unsigned unit = 0) {
  auto mesh = wrap(raw);
  EXPECT_TRUE(mesh->createUVTriangles(unit));
  EXPECT_TRUE(mesh->createSegmentationEdges(unit));
  EXPECT_TRUE(mesh->buildSegmentationEdgeBackRefs(unit));
  EXPECT_TRUE(mesh->buildSegmentationEdgeToEdgeBackRefs(unit));
  return mesh;
}

std::vector<unsigned> listOf(const orb::uv::IUVMesh::List& l) {
  return std::vector<unsigned>(l.begin(), l.end());
}

// The pairs of UV points joined by a side, computed straight from the UV triangles.
std::set<std::pair<unsigned, unsigned>> sidePairs(const UVMesh& mesh, unsigned unit) {
  std::set<std::pair<unsigned, unsigned>> pairs;
  for (auto it = mesh.triangleStart(); it.valid(); ++it)
    for (unsigned e = 3 * *it; e < 3 * *it + 3; ++e) {
      unsigned a = mesh.edgeUVPoint(e, unit), b = mesh.edgeEndUVPoint(e, unit);
      if (a != b) pairs.emplace(std::min(a, b), std::max(a, b));
    }
  return pairs;
}

std::set<std::pair<unsigned, unsigned>> edgePairs(const UVMesh& mesh, unsigned unit) {
  std::set<std::pair<unsigned, unsigned>> pairs;
  for (auto it = mesh.segmentationEdgesBegin(unit); it.valid(); ++it) {
    EXPECT_LT(it.first(), it.second());
    EXPECT_TRUE(pairs.emplace(it.first(), it.second()).second) << "pair listed twice";
  }
  return pairs;
}

TEST(UVMeshSegmentation, OneTriangle) {
  auto mesh = withEdges(makeMesh({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {{0, 1, 2}}));
  EXPECT_EQ(mesh->numSegmentationEdges(0), 3u);
  EXPECT_EQ(mesh->maxSegmentationEdgeId(0), 2u);
  EXPECT_EQ(mesh->getSegmentationEdge(0, 0), orb::math::Vec2<unsigned>(0, 1));
  EXPECT_EQ(mesh->getSegmentationEdge(1, 0), orb::math::Vec2<unsigned>(1, 2));
  EXPECT_EQ(mesh->getSegmentationEdge(2, 0), orb::math::Vec2<unsigned>(0, 2));
  for (unsigned s = 0; s < 3; ++s) EXPECT_EQ(mesh->getSegmentationEdgeToEdgeBackRefs(s, 0).size(), 1u);
  for (unsigned e = 0; e < 3; ++e)
    EXPECT_EQ(mesh->findSegmentationEdge(e, 0), std::vector<unsigned>({0, 1, 2})[e]);
  EXPECT_FLOAT_EQ(mesh->getSegmentationEdgeSquaredLength(1, 0), 25.0f);
  EXPECT_EQ(mesh->findSegmentationEdge(1, 1, 0), kInvalidId);
  EXPECT_EQ(listOf(mesh->getSegmentationEdgeBackRefs(0, 0)), (std::vector<unsigned>{0, 2}));
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));
}

TEST(UVMeshSegmentation, SharedSideAndSeam) {
  // Same UV points on both sides: one edge for the shared side, its half-edges a->b first.
  auto mesh = withEdges(quad());
  EXPECT_EQ(mesh->numSegmentationEdges(0), 5u);
  unsigned shared = mesh->findSegmentationEdge(0, 2, 0);
  ASSERT_NE(shared, kInvalidId);
  EXPECT_EQ(listOf(mesh->getSegmentationEdgeToEdgeBackRefs(shared, 0)), (std::vector<unsigned>{3, 2}));
  EXPECT_EQ(mesh->findSegmentationEdge(2u, 0), shared);
  EXPECT_EQ(mesh->findSegmentationEdge(3u, 0), shared);
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));

  // A seam along the shared side: two edges with one half-edge each.
  auto raw = quad();
  setTexCoordsByKey(*raw, 0, [&](unsigned t, unsigned c) { return std::make_pair(raw->triangle(t)[c], t); });
  auto seam = withEdges(raw);
  EXPECT_EQ(seam->numUVPoints(), 6u);
  EXPECT_EQ(seam->numSegmentationEdges(0), 6u);
  EXPECT_NE(seam->findSegmentationEdge(2u, 0), seam->findSegmentationEdge(3u, 0));
  EXPECT_EQ(seam->getSegmentationEdgeToEdgeBackRefs(seam->findSegmentationEdge(2u, 0), 0).size(), 1u);
  EXPECT_EQ(edgePairs(*seam, 0), sidePairs(*seam, 0));
  EXPECT_TRUE(seam->validateSegmentationEdges(0));
}

TEST(UVMeshSegmentation, DegenerateSideMakesNoEdgeAndAnyUnitQuery) {
  auto mesh = withEdges(makeMesh({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}}), 2);
  EXPECT_EQ(mesh->numSegmentationEdges(2), 1u);
  EXPECT_TRUE(mesh->hasSegmentationEdges(kInvalidId));
  EXPECT_FALSE(mesh->hasSegmentationEdges(0));
  EXPECT_TRUE(mesh->deleteSegmentationEdges(2));
  EXPECT_FALSE(mesh->hasSegmentationEdges(kInvalidId));
}

TEST(UVMeshSegmentation, MeshWithoutTrianglesOrUVTriangles) {
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}}, {});
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createSegmentationEdges(0));  // no UV triangles: an empty table
  EXPECT_EQ(mesh->numSegmentationEdges(0), 0u);
  EXPECT_EQ(mesh->maxSegmentationEdgeId(0), kInvalidId);
  EXPECT_FALSE(mesh->segmentationEdgesBegin(0).valid());
  EXPECT_TRUE(mesh->buildSegmentationEdgeBackRefs(0));
  EXPECT_TRUE(mesh->buildSegmentationEdgeToEdgeBackRefs(0));
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));
}

TEST(UVMeshSegmentation, FeatureBits) {
  auto mesh = withEdges(quad());
  ASSERT_TRUE(mesh->createSegmentationEdgeFeatures(0));
  mesh->setSegmentationEdgeFeature(1, 5, 0);
  mesh->addSegmentationEdgeFeature(1, 8, 0);
  mesh->removeSegmentationEdgeFeature(1, 1, 0);
  EXPECT_EQ(mesh->getSegmentationEdgeFeature(1, 0), 12u);
  EXPECT_TRUE(mesh->checkSegmentationEdgeFeature(1, 12, 0));
  EXPECT_FALSE(mesh->checkSegmentationEdgeFeature(1, 13, 0));
  EXPECT_TRUE(mesh->checkSegmentationEdgeFeature(0, 0, 0));
}

// The table read literally from the rule that fills it, walking each UV point's corners through
// its mesh point's whole corner list: for every UV point o in ascending order (with a mesh point),
// every corner k of o meets G, the UV point at the end of k's side; G is skipped when it is o, when
// it is visited and the pair was made before, or when it is already o's neighbour; otherwise the
// pair (min, max) is the next edge. An end without a UV point makes no edge. Assumes no freed ids.
std::vector<std::pair<unsigned, unsigned>> literalEdges(const UVMesh& mesh, unsigned unit) {
  std::vector<std::pair<unsigned, unsigned>> edges;
  const unsigned maxUV = mesh.maxUVPointId();
  if (maxUV == kInvalidId) return edges;
  std::vector<bool> visited(maxUV + 1, false);
  std::set<std::pair<unsigned, unsigned>> made;
  for (unsigned o = 0; o <= maxUV; ++o) {
    const unsigned p = mesh.getPointOfUVPoint(o);
    if (p == kInvalidId) continue;
    std::set<unsigned> neighbours;
    for (unsigned k : mesh.backRefs(p)) {
      if (mesh.edgeUVPoint(k, unit) != o) continue;
      const unsigned g = mesh.edgeUVPoint(mesh.nextEdge(k), unit);
      if (g == o || g == kInvalidId) continue;
      const std::pair<unsigned, unsigned> pair(std::min(o, g), std::max(o, g));
      if (g <= maxUV && visited[g] && made.count(pair)) continue;
      if (!neighbours.insert(g).second) continue;
      edges.push_back(pair);
      made.insert(pair);
    }
    visited[o] = true;
  }
  return edges;
}

std::vector<std::pair<unsigned, unsigned>> tableEdges(const UVMesh& mesh, unsigned unit) {
  std::vector<std::pair<unsigned, unsigned>> edges;
  for (auto it = mesh.segmentationEdgesBegin(unit); it.valid(); ++it)
    edges.emplace_back(it.first(), it.second());
  return edges;
}

// Writes the UV point of every corner straight into the unit's UV triangles.
void setCornerUVPoints(RawMesh& raw, const UVMesh& mesh, unsigned unit,
                       const std::vector<unsigned>& uvOfCorner) {
  orb::geometry::RawDataArray* uvTriangles = raw.getRawDataArray(mesh.getUVTrianglesArrayID(unit));
  ASSERT_NE(uvTriangles, nullptr);
  for (unsigned k = 0; k < uvOfCorner.size(); ++k) uvTriangles->data<unsigned>()[k] = uvOfCorner[k];
}

// UV triangles whose corners name UV points of other mesh points (host layouts often are so): every
// pair that a side joins still gets its edge.
TEST(UVMeshSegmentation, CornersOnUVPointsOfOtherMeshPoints) {
  using Pairs = std::vector<std::pair<unsigned, unsigned>>;
  {
    // T0 = (p0, p1, p2) on UV points (0, 1, 2), T1 = (p3, p2, p4) on UV points (0, 2, 4).
    auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}}, {{0, 1, 2}, {3, 2, 4}});
    auto mesh = wrap(raw);
    ASSERT_TRUE(mesh->createUVTriangles(0, true));
    setCornerUVPoints(*raw, *mesh, 0, {0, 1, 2, 0, 2, 4});
    ASSERT_TRUE(mesh->createSegmentationEdges(0));
    EXPECT_EQ(tableEdges(*mesh, 0), (Pairs{{0, 1}, {1, 2}, {0, 2}, {2, 4}, {0, 4}}));
  }
  {
    // The UV triangle (0, 0, 2) on points (0, 1, 2).
    auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    auto mesh = wrap(raw);
    ASSERT_TRUE(mesh->createUVTriangles(0, true));
    setCornerUVPoints(*raw, *mesh, 0, {0, 0, 2});
    ASSERT_TRUE(mesh->createSegmentationEdges(0));
    EXPECT_EQ(tableEdges(*mesh, 0), (Pairs{{0, 2}}));
  }
}

// Random meshes (triangle soups with repeated points, grids) with UV points reassigned at random,
// among the UV points of each corner's mesh point (a consistent layout) or among all UV points and
// none: the table equals the literal reading, order (so ids) included.
TEST(UVMeshSegmentation, RandomLayoutsGiveTheLiteralEdges) {
  std::mt19937 rng(2024);
  for (unsigned round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::shared_ptr<RawMesh> raw;
    if (round % 5 == 4) {
      raw = unitSquareGrid(1 + rng() % 5);
    } else {
      const unsigned numPoints = 3 + rng() % 10, numTriangles = 1 + rng() % 25;
      std::vector<Vec3f> pts;
      for (unsigned i = 0; i < numPoints; ++i) pts.push_back({float(rng() % 7), float(rng() % 7), float(i)});
      std::vector<Vec3u> tris;
      for (unsigned t = 0; t < numTriangles; ++t) {
        Vec3u tri(rng() % numPoints, rng() % numPoints, rng() % numPoints);
        if (rng() % 4 != 0)  // mostly proper triangles, some with a repeated point
          while (tri.y == tri.x) tri.y = rng() % numPoints;
        if (rng() % 4 != 0)
          while (tri.z == tri.x || tri.z == tri.y) tri.z = rng() % numPoints;
        tris.push_back(tri);
      }
      raw = makeMesh(pts, tris);
    }
    auto mesh = wrap(raw);
    ASSERT_TRUE(mesh->createUVTriangles(0, true));
    // Extra UV points on random mesh points; some UV points keep no corner.
    const unsigned points = raw->numPoints();
    for (unsigned i = rng() % (2 * points + 1); i > 0; --i) mesh->addUVPoint(rng() % points);
    const unsigned numUV = mesh->maxUVPointId() + 1;
    std::vector<std::vector<unsigned>> uvOfPoint(points);
    for (unsigned uv = 0; uv < numUV; ++uv) uvOfPoint[mesh->getPointOfUVPoint(uv)].push_back(uv);

    const bool consistent = round % 2 == 0;
    std::vector<unsigned> uvOfCorner(3 * raw->triangleSlots());
    for (unsigned k = 0; k < uvOfCorner.size(); ++k) {
      const std::vector<unsigned>& own = uvOfPoint[raw->edgeStart(k)];
      if (consistent)
        uvOfCorner[k] = own[rng() % own.size()];
      else
        uvOfCorner[k] = rng() % 8 == 0 ? kInvalidId
                        : rng() % 2    ? own[rng() % own.size()]
                                       : unsigned(rng() % numUV);
    }
    setCornerUVPoints(*raw, *mesh, 0, uvOfCorner);
    ASSERT_TRUE(mesh->createSegmentationEdges(0));
    ASSERT_EQ(tableEdges(*mesh, 0), literalEdges(*mesh, 0)) << (consistent ? "consistent" : "inconsistent");
    if (consistent) {
      ASSERT_TRUE(mesh->buildSegmentationEdgeBackRefs(0));
      ASSERT_TRUE(mesh->buildSegmentationEdgeToEdgeBackRefs(0));
      EXPECT_TRUE(mesh->validateSegmentationEdges(0));
    }
  }
}

// Moving the last half-edge off an edge removes the edge; the next new edge takes its id and
// nothing of the old edge.
TEST(UVMeshSegmentation, EmptiedEdgeIsRemovedAndItsIdReused) {
  auto mesh = withEdges(makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  ASSERT_TRUE(mesh->createSegmentationEdgeFeatures(0));
  mesh->setSegmentationEdgeFeature(0, 3, 0);  // (0, 1)
  mesh->setSegmentationEdgeFeature(2, 8, 0);  // (0, 2)
  unsigned fresh = mesh->addUVPoint(0);
  ASSERT_EQ(fresh, 3u);
  mesh->setEdgeUVPoint(0, fresh, 0, true);

  // Side 2->0 left edge 2 (removed); (2, 3) was added as 3. Side 0->1 left edge 0 (removed); the
  // new (1, 3) took the freed id 2.
  EXPECT_EQ(mesh->numSegmentationEdges(0), 3u);
  EXPECT_EQ(mesh->getSegmentationEdge(3, 0), orb::math::Vec2<unsigned>(2, 3));
  EXPECT_EQ(mesh->getSegmentationEdge(2, 0), orb::math::Vec2<unsigned>(1, 3));
  EXPECT_EQ(mesh->getSegmentationEdgeFeature(3, 0), 8u);  // from the edge it replaced
  EXPECT_EQ(mesh->getSegmentationEdgeFeature(2, 0), 3u);
  EXPECT_EQ(listOf(mesh->getSegmentationEdgeToEdgeBackRefs(2, 0)), (std::vector<unsigned>{0}));
  EXPECT_EQ(listOf(mesh->getSegmentationEdgeToEdgeBackRefs(3, 0)), (std::vector<unsigned>{2}));
  EXPECT_TRUE(mesh->getSegmentationEdgeBackRefs(0, 0).empty());
  EXPECT_EQ(edgePairs(*mesh, 0), sidePairs(*mesh, 0));
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));

  // The next new edge takes the lowest freed id, 0, with the default feature value and a fresh list.
  unsigned other = mesh->addUVPoint(1);
  mesh->setEdgeUVPoint(1, other, 0, true);
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));
  EXPECT_EQ(edgePairs(*mesh, 0), sidePairs(*mesh, 0));
  EXPECT_EQ(mesh->maxSegmentationEdgeId(0), 3u);
  for (auto it = mesh->segmentationEdgesBegin(0); it.valid(); ++it)
    EXPECT_EQ(mesh->getSegmentationEdgeToEdgeBackRefs(*it, 0).size(), 1u);
}

// Arrays over a deleted segmentation edge table follow the next table and start from their
// defaults; the UV points' back references (ids of the old table) are cleared.
TEST(UVMeshSegmentation, PerEdgeArraysFollowARecreatedTable) {
  auto raw = unitSquareGrid(3);
  auto mesh = withEdges(raw);
  ASSERT_TRUE(mesh->createSegmentationEdgeFeatures(0));
  ASSERT_TRUE(mesh->createNormalDeviations(0));
  mesh->setSegmentationEdgeFeature(4, 7, 0);
  ASSERT_TRUE(mesh->deleteSegmentationEdges(0));
  EXPECT_TRUE(mesh->hasSegmentationEdgeFeatures(0));
  // A denser layout: every corner of triangle 0 on a UV point of its own.
  for (unsigned e = 0; e < 3; ++e) mesh->setEdgeUVPoint(e, mesh->addUVPoint(raw->edgeStart(e)), 0, true);
  ASSERT_TRUE(mesh->createSegmentationEdges(0));
  const unsigned last = mesh->maxSegmentationEdgeId(0);
  EXPECT_EQ(mesh->getSegmentationEdgeFeature(4, 0), 0u);
  mesh->setSegmentationEdgeFeature(last, 1, 0);
  mesh->setNormalDeviation(last, 0.5f, 0);
  EXPECT_EQ(mesh->getSegmentationEdgeFeature(last, 0), 1u);
  EXPECT_EQ(mesh->getNormalDeviation(last, 0), 0.5f);
  for (unsigned uv = 0; uv <= mesh->maxUVPointId(); ++uv)
    EXPECT_TRUE(mesh->getSegmentationEdgeBackRefs(uv, 0).empty());
  ASSERT_TRUE(mesh->buildSegmentationEdgeBackRefs(0));
  ASSERT_TRUE(mesh->buildSegmentationEdgeToEdgeBackRefs(0));
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));
  EXPECT_EQ(edgePairs(*mesh, 0), sidePairs(*mesh, 0));
}

// Random corner moves among the UV points of each point keep the table equal to the sides.
TEST(UVMeshSegmentation, RandomCornerMovesKeepEdgesEqualToTheSides) {
  auto raw = unitSquareGrid(6);
  auto mesh = withEdges(raw);
  ASSERT_TRUE(mesh->createSegmentationEdgeFeatures(0));
  const unsigned points = raw->numPoints();
  for (unsigned p = 0; p < points; ++p) mesh->addUVPoint(p);  // a second UV point per point
  std::mt19937 rng(7);
  const unsigned corners = 3 * raw->numTriangles();
  for (int step = 0; step < 400; ++step) {
    unsigned e = rng() % corners;
    unsigned p = raw->edgeStart(e);
    unsigned target = (rng() & 1) ? p : p + points;
    mesh->setEdgeUVPoint(e, target, 0, rng() & 1);
    if (step % 50 == 0) {
      ASSERT_TRUE(mesh->validateSegmentationEdges(0));
      ASSERT_EQ(edgePairs(*mesh, 0), sidePairs(*mesh, 0));
    }
  }
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));
  EXPECT_EQ(edgePairs(*mesh, 0), sidePairs(*mesh, 0));
  // Every back reference names a live edge that ends at its UV point.
  for (unsigned uv = mesh->maxUVPointId() + 1; uv-- > 0;) {
    for (unsigned s : mesh->getSegmentationEdgeBackRefs(uv, 0)) {
      auto ends = mesh->getSegmentationEdge(s, 0);
      EXPECT_TRUE(ends.x == uv || ends.y == uv);
    }
  }
}

// One corner of every triangle moved onto the UV point of another corner of it (a side's other
// end) or to none: the table keeps one edge per pair of distinct UV points joined by a side, never
// an edge to none or from a UV point to itself. (A side that has become degenerate in UV gets no
// edge back when a later move separates its ends again, so each triangle moves once.)
TEST(UVMeshSegmentation, CornerMovesOntoTheOtherEndOrNoneLeaveNoEdge) {
  auto raw = unitSquareGrid(5);
  auto mesh = withEdges(raw);
  std::mt19937 rng(11);
  std::vector<unsigned> triangles(raw->numTriangles());
  for (unsigned t = 0; t < triangles.size(); ++t) triangles[t] = t;
  std::shuffle(triangles.begin(), triangles.end(), rng);
  auto realPairs = [&] {
    auto pairs = sidePairs(*mesh, 0);
    for (auto it = pairs.begin(); it != pairs.end();)
      it = it->second == kInvalidId ? pairs.erase(it) : std::next(it);
    return pairs;
  };
  for (unsigned t : triangles) {
    const unsigned e = 3 * t + rng() % 3;
    const unsigned choice = rng() % 3;  // 0, 1: the next or previous corner's UV point; 2: none
    const unsigned target = choice == 0   ? mesh->edgeUVPoint(raw->nextEdge(e), 0)
                            : choice == 1 ? mesh->edgeUVPoint(raw->prevEdge(e), 0)
                                          : kInvalidId;
    mesh->setEdgeUVPoint(e, target, 0, true);
    ASSERT_TRUE(mesh->validateSegmentationEdges(0)) << "triangle " << t;
    ASSERT_EQ(edgePairs(*mesh, 0), realPairs()) << "triangle " << t;
  }
}

}  // namespace
