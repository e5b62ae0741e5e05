// Geodesic distances over UV points, shortest and farthest paths between mesh points, sphere
// openings, distortion points and cut paths, and the stored edge weights.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <queue>
#include <random>
#include <set>
#include <vector>

#include "graph_test_meshes.h"
#include "orbuv/tools/Geodesics.h"
#include "orbuv/tools/ShortestPaths.h"

using namespace graph_test;
namespace utils = orb::uv::utils;
using orb::uv::Chart;
using orb::uv::UVMesh;

namespace {

// Dijkstra over the UV points: every admitted half-edge joins the UV points at its two ends, both
// ways, at its 3D length.
std::vector<float> uvDistances(const UVMesh& m, const std::vector<unsigned>& sources,
                               const std::function<bool(unsigned)>& accept = {}) {
  const unsigned n = m.maxUVPointId() + 1;
  Adjacency out(n);
  for (unsigned t = 0; t < m.triangleSlots(); ++t)
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned k = 3 * t + c;
      if (accept && !accept(k)) continue;
      const unsigned a = m.edgeUVPoint(k, 0), b = m.edgeUVPoint(IRawMesh::nextEdge(k), 0);
      out[a].emplace_back(b, m.edgeVector(k).length());
      out[b].emplace_back(a, m.edgeVector(k).length());
    }
  return dijkstra(out, sources);
}

// A random open mesh whose UVs are cut along x = 4 (the two sides get UV points of their own).
UVFixture seamedRandomFixture(std::mt19937& rng, float scale) {
  auto raw = randomOpenMesh(rng, 9, 7, scale, 0.1f);
  orb::test::setTexCoordsByKey(*raw, 0, [&](unsigned t, unsigned c) {
    const Vec3u& tr = raw->triangle(t);
    const float cx = (raw->point(tr.x).x + raw->point(tr.y).x + raw->point(tr.z).x) / (3.0f * scale);
    return std::make_pair(raw->triangle(t)[c], cx < 4.0f);
  });
  return uvFixture(raw);
}

TEST(UVGeodesics, MatchesAPlainDijkstraAlsoFarFromTheOrigin) {
  std::mt19937 rng(17);
  for (float scale : {1.0f, 1e6f}) {
    for (int round = 0; round < 4; ++round) {
      UVFixture f = seamedRandomFixture(rng, scale);
      std::uniform_int_distribution<unsigned> pick(0, f.mesh->maxUVPointId());
      const std::vector<unsigned> sources{pick(rng), pick(rng)};
      utils::computeGeodesicDistance(f.mesh, f.chart, sources, 0, {}, {});
      const std::vector<float> expected = uvDistances(*f.mesh, sources);
      for (unsigned uv : f.chart->uvPoints)
        EXPECT_EQ(f.mesh->getGeodesicDistance(uv, 0), expected[uv]) << "scale " << scale << " uv " << uv;
    }
  }
}

// Along an open border the only half-edge of a border side runs one way; the distance between its
// ends must not depend on which end is the source.
TEST(UVGeodesics, SymmetricAcrossOpenBorders) {
  UVFixture f = uvFixture(grid(4, 3));
  const unsigned n = f.mesh->maxUVPointId() + 1;
  for (unsigned a = 0; a < n; ++a) {
    utils::computeGeodesicDistance(f.mesh, f.chart, {a}, 0, {}, {});
    std::vector<float> fromA(n);
    for (unsigned b = 0; b < n; ++b) fromA[b] = f.mesh->getGeodesicDistance(b, 0);
    for (unsigned b = a + 1; b < n; ++b) {
      utils::computeGeodesicDistance(f.mesh, f.chart, {b}, 0, {}, {});
      EXPECT_NEAR(f.mesh->getGeodesicDistance(a, 0), fromA[b], 1e-5f) << a << " - " << b;
      EXPECT_LT(fromA[b], FLT_MAX);
    }
  }
}

TEST(UVGeodesics, TriangleSubsetAndCornerFilter) {
  UVFixture f = uvFixture(grid(6, 1));
  // Only the triangles of the first three cells; UV points beyond keep 0 and block the way.
  const std::vector<unsigned> subset{0, 1, 2, 3, 4, 5};
  const unsigned inside = gridId(6, 1, 0), outside = gridId(6, 5, 1), border = gridId(6, 3, 0);
  utils::computeGeodesicDistance(f.mesh, f.chart, {gridId(6, 0, 0)}, 0, {}, subset);
  EXPECT_EQ(f.mesh->getGeodesicDistance(inside, 0), 1.0f);
  EXPECT_LT(f.mesh->getGeodesicDistance(border, 0), FLT_MAX);
  EXPECT_EQ(f.mesh->getGeodesicDistance(outside, 0), 0.0f);
  EXPECT_EQ(f.mesh->getGeodesicDistance(gridId(6, 4, 0), 0), 0.0f) << "not passed";

  // A source outside the subset is never expanded.
  utils::computeGeodesicDistance(f.mesh, f.chart, {outside}, 0, {}, subset);
  EXPECT_EQ(f.mesh->getGeodesicDistance(outside, 0), 0.0f);
  EXPECT_EQ(f.mesh->getGeodesicDistance(inside, 0), FLT_MAX);

  // A filter that rejects every corner: only the sources get 0.
  utils::computeGeodesicDistance(f.mesh, f.chart, {inside}, 0, [](unsigned) { return false; }, {});
  for (unsigned uv : f.chart->uvPoints)
    EXPECT_EQ(f.mesh->getGeodesicDistance(uv, 0), uv == inside ? 0.0f : FLT_MAX);

  // A filter that admits only corners of the bottom row's cells.
  auto bottom = [&](unsigned k) { return k / 3 < 12 && f.mesh->point(f.mesh->edgeStart(k)).y == 0.0f; };
  utils::computeGeodesicDistance(f.mesh, f.chart, {gridId(6, 0, 0)}, 0, bottom, {});
  const std::vector<float> expected = uvDistances(*f.mesh, {gridId(6, 0, 0)}, bottom);
  for (unsigned uv : f.chart->uvPoints) EXPECT_EQ(f.mesh->getGeodesicDistance(uv, 0), expected[uv]);
}

TEST(UVGeodesics, NothingWithoutTheArraysOrForBadUnits) {
  UVFixture f = uvFixture(grid(2, 2));
  f.mesh->setGeodesicDistance(0, 5.0f, 0);
  utils::computeGeodesicDistance(f.mesh, f.chart, {0}, 8, {}, {});
  utils::computeGeodesicDistance(f.mesh, nullptr, {0}, 0, {}, {});
  utils::computeGeodesicDistance(f.mesh, f.chart, {12345}, 0, {}, {});
  EXPECT_EQ(f.mesh->getGeodesicDistance(1, 0), FLT_MAX) << "a bad source leaves the reset chart";
  f.mesh->deleteGeodesicDistances(0);
  utils::computeGeodesicDistance(f.mesh, f.chart, {0}, 0, {}, {});
  EXPECT_FALSE(f.mesh->hasGeodesicDistances(0));
}

TEST(UVGeodesics, PerTriangleMeans) {
  UVFixture f = uvFixture(grid(3, 1));
  ASSERT_TRUE(f.mesh->createTriangleFeatureDistances(0));
  utils::computeGeodesicDistance(f.mesh, f.chart, {gridId(3, 0, 0)}, 0, {}, {});
  const double largest = utils::computeGeodesicDistancePerTriangle(f.mesh, f.chart, 0);
  double expectedLargest = 0.0;
  for (unsigned t : f.chart->triangles) {
    double sum = 0.0;
    for (unsigned c = 0; c < 3; ++c) sum += f.mesh->getGeodesicDistance(f.mesh->edgeUVPoint(3 * t + c, 0), 0);
    EXPECT_FLOAT_EQ(f.mesh->getTriangleFeatureDistance(t, 0), float(sum / 3.0));
    expectedLargest = std::max(expectedLargest, sum / 3.0);
  }
  EXPECT_DOUBLE_EQ(largest, expectedLargest);
  auto empty = std::make_shared<Chart>(2, f.mesh, 0);
  EXPECT_EQ(utils::computeGeodesicDistancePerTriangle(f.mesh, empty, 0), 0.0);
}

// ---- paths between mesh points --------------------------------------------------------------------

std::vector<unsigned> allHalfEdges(const IRawMesh& m) {
  std::vector<unsigned> all;
  for (unsigned h = 0; h < m.triangleSlots() * 3; ++h) all.push_back(h);
  return all;
}

TEST(ShortestPath, FromTheStartPointToTheNearestTarget) {
  UVFixture f = uvFixture(grid(6, 6));
  const unsigned start = f.mesh->findEdge(gridId(6, 1, 3), gridId(6, 2, 3));
  const std::set<unsigned> targets{gridId(6, 5, 3), gridId(6, 1, 6)};
  std::vector<unsigned> path{99};
  utils::computeShortestPath(f.mesh, start, targets, allHalfEdges(*f.mesh), path,
                             orbRawMeshTools::EdgeLength);
  ASSERT_EQ(path.size(), 4u) << "appended: the three edges up to (1, 6)";
  EXPECT_EQ(path[0], 99u);
  const std::vector<unsigned> edges(path.begin() + 1, path.end());
  EXPECT_TRUE(pathIsConnected(*f.mesh, edges));
  const unsigned first = edges.front(), last = edges.back();
  EXPECT_TRUE(f.mesh->edgeStart(first) == gridId(6, 1, 6) || f.mesh->edgeEnd(first) == gridId(6, 1, 6))
      << "the path starts at the target end";
  EXPECT_TRUE(f.mesh->edgeStart(last) == gridId(6, 1, 3) || f.mesh->edgeEnd(last) == gridId(6, 1, 3));
  EXPECT_EQ(f.mesh->getPointGeodesicValue(gridId(6, 1, 6)), 3.0f) << "the search stays on the mesh";

  // No reachable target: nothing is appended.
  std::vector<unsigned> none;
  utils::computeShortestPath(f.mesh, start, {gridId(6, 5, 3)}, {}, none, orbRawMeshTools::EdgeLength);
  EXPECT_TRUE(none.empty());
  utils::computeShortestPath(f.mesh, 100000u, targets, allHalfEdges(*f.mesh), none,
                             orbRawMeshTools::EdgeLength);
  EXPECT_TRUE(none.empty());
}

TEST(ShortestPath, DihedralWeightWithAndWithoutStoredWeights) {
  UVFixture f = uvFixture(closedBox(3));
  const unsigned start = f.mesh->backRefs(0)[0];
  const std::set<unsigned> targets{f.mesh->maxPointId()};
  std::vector<unsigned> computed, stored;
  ASSERT_FALSE(f.mesh->hasEdgeWeights());
  utils::computeShortestPath(f.mesh, start, targets, allHalfEdges(*f.mesh), computed,
                             orbRawMeshTools::DihedralWeight);
  ASSERT_FALSE(f.mesh->hasEdgeWeights()) << "no weight array appears";
  utils::computeEdgeWeights(f.mesh, nullptr);
  utils::computeShortestPath(f.mesh, start, targets, allHalfEdges(*f.mesh), stored,
                             orbRawMeshTools::DihedralWeight);
  EXPECT_FALSE(computed.empty());
  EXPECT_EQ(computed, stored);
}

TEST(ShortestPath, EquallyNearTargetsGoToTheLowestIdAlsoBehindZeroWeightEdges) {
  // Dihedral weights on a flat grid: interior edges cost their length, border edges nothing. From
  // the centre (1, 1) of a 2 x 2 grid, (1, 0) is one step away and (0, 0) just as near behind the
  // free border edge (0, 0)-(1, 0); the lower id, (0, 0), is the one to reach.
  UVFixture f = uvFixture(grid(2, 2));
  const IRawMesh& m = *f.mesh;
  auto cost = [&](unsigned h) { return m.boundaryEdge(h) ? 0.0f : m.edgeVector(h).length(); };
  const unsigned centre = gridId(2, 1, 1);
  const std::vector<float> d = EdgeGraph(m, cost).distances(centre);
  const unsigned corner = gridId(2, 0, 0), side = gridId(2, 1, 0);
  ASSERT_LT(corner, side);
  ASSERT_EQ(d[corner], d[side]);

  std::vector<unsigned> path;
  utils::computeShortestPath(f.mesh, m.findEdge(centre, gridId(2, 2, 1)), {corner, side}, allHalfEdges(m),
                             path, orbRawMeshTools::DihedralWeight);
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(pathIsConnected(m, path));
  EXPECT_TRUE(m.edgeStart(path.front()) == corner || m.edgeEnd(path.front()) == corner)
      << "the path starts at the lowest of the equally near targets";
  float length = 0.0f;
  for (unsigned h : path) length += cost(h);
  EXPECT_EQ(length, d[corner]);
}

TEST(MaxDistEdge, TheFarthestTargetAndTheEdgeTowardsItsPredecessor) {
  // Along the top row of a strip, whose border half-edges run from right to left.
  UVFixture f = uvFixture(grid(5, 1));
  unsigned edge = 0;
  const float far = utils::getMaxDistEdge(f.mesh, gridId(5, 0, 1), {gridId(5, 2, 1), gridId(5, 5, 1)},
                                          allHalfEdges(*f.mesh), edge);
  EXPECT_EQ(far, 5.0f);
  ASSERT_NE(edge, kInvalidId);
  EXPECT_EQ(f.mesh->edgeStart(edge), gridId(5, 5, 1));
  EXPECT_EQ(f.mesh->edgeEnd(edge), gridId(5, 4, 1));

  // Source as its own only target: nothing lies above 0.
  EXPECT_EQ(utils::getMaxDistEdge(f.mesh, 3, {3}, allHalfEdges(*f.mesh), edge), 0.0f);
  EXPECT_EQ(edge, kInvalidId);
}

TEST(MaxDistEdge, AnUnreachableTargetCountsAsFarthestWithoutEdge) {
  // Two strips apart; an earlier search reached the far target, so its predecessor entry was set.
  auto raw = grid(3, 1);
  const unsigned offset = raw->pointSlots();
  orb::test::addGrid(*raw, 3, 1,
                     [](unsigned i, unsigned j) { return Vec3f(float(i), float(j) + 10.0f, 0.0f); });
  raw->buildNeighborInfo(true, true);
  UVFixture f = uvFixture(raw);
  unsigned edge = 0;
  const unsigned far = offset + gridId(3, 3, 1);
  EXPECT_EQ(utils::getMaxDistEdge(f.mesh, offset + gridId(3, 0, 1), {far}, allHalfEdges(*f.mesh), edge),
            3.0f);
  ASSERT_NE(edge, kInvalidId);
  EXPECT_EQ(utils::getMaxDistEdge(f.mesh, 0, {gridId(3, 1, 0), far}, allHalfEdges(*f.mesh), edge), FLT_MAX);
  EXPECT_EQ(edge, kInvalidId);
  EXPECT_EQ(f.mesh->getPointPredecessor(far), kInvalidId);
}

// ---- sphere opening ----------------------------------------------------------------------------------

TEST(ChartSphereOpening, TheTwoLightestEdgesOfTheOnlyInteriorPoint) {
  // A flat fan of three triangles around point 0, with spokes of lengths (= weights) 1, 2 and 3.
  const float c = std::cos(2.0943951f), s = std::sin(2.0943951f);
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {2 * c, 2 * s, 0}, {3 * c, -3 * s, 0}},
                      {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}});
  UVFixture f = uvFixture(raw);
  std::vector<unsigned> out;
  utils::findSphereOpening(f.chart, f.mesh, out);
  ASSERT_EQ(out.size(), 2u);
  const std::set<unsigned> ends{f.mesh->edgeEnd(out[0]), f.mesh->edgeEnd(out[1])};
  EXPECT_EQ(ends, (std::set<unsigned>{1, 2}));
  EXPECT_EQ(f.mesh->edgeStart(out[0]), 0u);

  auto open = std::make_shared<Chart>(1, f.mesh, 0);
  open->uvPoints = {f.mesh->edgeUVPoint(0 * 3 + 1, 0)};  // a border point only
  std::vector<unsigned> none;
  utils::findSphereOpening(open, f.mesh, none);
  EXPECT_EQ(none, (std::vector<unsigned>{kInvalidId, kInvalidId}));
}

// ---- distortion points and cut paths --------------------------------------------------------------------

// An n x n flat grid whose centre point's UV is pushed aside, so the triangles around it are the
// most distorted.
UVFixture distortedGrid(unsigned n) {
  auto raw = grid(n, n);
  planarTexCoords(*raw, 0);
  const unsigned centre = gridId(n, n / 2, n / 2);
  raw->texCoord(centre, 0) = raw->texCoord(centre, 0) + orb::math::Vec2<float>(0.45f, 0.3f);
  return uvFixture(raw);
}

// The chart form or the form over the whole unit.
void findDistortionPoint(UVFixture& f, bool withChart, unsigned& uv, unsigned& edge,
                         std::set<unsigned>& excluded) {
  if (withChart)
    utils::findHigherDistortionPoint(f.mesh, 0, uv, edge, excluded, f.chart);
  else
    utils::findHigherDistortionPoint(f.mesh, 0, uv, edge, excluded);
}

TEST(DistortionPoint, TheCentreOfTheDistortedFanAndAnEdgeIntoIt) {
  for (bool withChart : {false, true}) {
    UVFixture f = distortedGrid(8);
    const unsigned centre = gridId(8, 4, 4);
    unsigned uv = 7, edge = 7;
    std::set<unsigned> excluded;
    findDistortionPoint(f, withChart, uv, edge, excluded);
    ASSERT_NE(uv, kInvalidId);
    EXPECT_EQ(f.mesh->getPointOfUVPoint(uv), centre) << "chart " << withChart;
    ASSERT_NE(edge, kInvalidId);
    EXPECT_EQ(f.mesh->edgeStart(edge), centre);
    EXPECT_TRUE(f.mesh->regularEdge(edge));

    // With the centre excluded another point wins.
    excluded.insert(centre);
    findDistortionPoint(f, withChart, uv, edge, excluded);
    ASSERT_NE(uv, kInvalidId);
    EXPECT_NE(f.mesh->getPointOfUVPoint(uv), centre);
  }
}

TEST(DistortionPoint, NoBestPointWhereNoTriangleHasADistortion) {
  // Every triangle is flat in 3D (all points on one line): no distortion can be computed.
  auto raw = std::make_shared<RawMesh>(3);
  orb::test::addGrid(*raw, 4, 4, [](unsigned i, unsigned j) { return Vec3f(float(i + j), 0.0f, 0.0f); });
  raw->buildNeighborInfo(true, true);
  orb::test::setTexCoordsByKey(*raw, 0, [&](unsigned t, unsigned c) { return raw->triangle(t)[c]; });
  UVFixture f = uvFixture(raw);
  for (bool withChart : {false, true}) {
    unsigned uv = 7, edge = 7;
    std::set<unsigned> excluded;
    findDistortionPoint(f, withChart, uv, edge, excluded);
    EXPECT_EQ(uv, kInvalidId) << "chart " << withChart;
    if (withChart)
      EXPECT_EQ(edge, kInvalidId);
    else
      EXPECT_EQ(edge, 7u) << "left unchanged";
  }
  // The chart form leaves finite values only.
  for (unsigned v : f.chart->uvPoints) EXPECT_TRUE(std::isfinite(f.mesh->getUVPointScalar(v)));
}

// The shortest path from source to the nearest target as the ordered-set search with its 0.01
// tentative mark settles it (costs by computeEdgeWeight, every half-edge allowed, stopping once
// every target is settled), the lowest id winning among equally near targets, traced back from
// there. Only for small coordinates, where the mark is above the queue key.
std::vector<unsigned> markedSearchPath(const std::shared_ptr<IRawMesh>& mesh, unsigned source,
                                       const std::set<unsigned>& targets) {
  const IRawMesh& m = *mesh;
  std::vector<float> dist(m.pointSlots(), FLT_MAX);
  std::vector<unsigned> pred(m.pointSlots(), kInvalidId);
  std::set<std::pair<float, unsigned>> queue{{0.0f, source}};
  std::set<unsigned> remaining = targets;
  while (!queue.empty() && !remaining.empty()) {
    const auto [d, v] = *queue.begin();
    queue.erase(queue.begin());
    if (d >= dist[v]) continue;
    dist[v] = d;
    remaining.erase(v);
    for (unsigned b : m.backRefs(v))
      for (unsigned h : {b, IRawMesh::prevEdge(b)}) {
        const unsigned u = h == b ? m.edgeEnd(b) : m.edgeStart(h);
        const float p = d + orbRawMeshTools::computeEdgeWeight(mesh, h);
        if (dist[u] > p) {
          if (dist[u] > p + 0.01f) dist[u] = p + 0.01f;
          pred[u] = v;
          queue.emplace(p, u);
        }
      }
  }
  unsigned best = kInvalidId;
  for (unsigned t : targets)
    if (dist[t] < FLT_MAX && (best == kInvalidId || dist[t] < dist[best])) best = t;
  std::vector<unsigned> path;
  for (unsigned p = best; p != kInvalidId && p != source;) {
    const unsigned b = pred[p];
    unsigned h = m.findEdge(p, b);
    if (h == kInvalidId) h = m.findEdge(b, p);
    if (b == kInvalidId || h == kInvalidId) break;
    path.push_back(h);
    p = b;
  }
  return path;
}

TEST(CutPath, ThreeQuartersOfTheWayFromTheBorderTowardsTheDistortion) {
  // The border is the target set; its edges cost nothing, so every border point is as near as the
  // nearest one and the path starts at the lowest border id, walking along the border first.
  for (unsigned n : {4u, 6u, 16u}) {
    for (bool withChart : {false, true}) {
      UVFixture f = distortedGrid(n);
      std::set<unsigned> border;
      for (unsigned p : f.mesh->points())
        if (f.mesh->boundaryPoint(p)) border.insert(p);
      unsigned uv = kInvalidId, edge = kInvalidId;
      std::set<unsigned> excludedPoints = border;
      findDistortionPoint(f, withChart, uv, edge, excludedPoints);
      ASSERT_NE(edge, kInvalidId);
      const std::vector<unsigned> full = markedSearchPath(f.mesh, f.mesh->edgeStart(edge), border);
      ASSERT_GT(full.size(), 2u);
      const std::vector<unsigned> expected(full.begin(), full.begin() + long(full.size() * 3 / 4));

      std::vector<unsigned> path{1, 2, 3}, excluded;
      utils::getPathToHigherDistortionPoint(f.mesh, 0, {}, path, excluded, withChart ? f.chart : nullptr);
      EXPECT_EQ(path, expected) << "n " << n << " chart " << withChart;
      EXPECT_TRUE(pathIsConnected(*f.mesh, path));
      ASSERT_FALSE(path.empty());
      EXPECT_TRUE(f.mesh->edgeStart(path[0]) == *border.begin() || f.mesh->edgeEnd(path[0]) == *border.begin())
          << "starts at the lowest border point";
    }
  }
}

TEST(CutPath, ExcludedAndCutEdgesAreAvoidedAndCutsAreTargets) {
  UVFixture f = distortedGrid(16);
  const unsigned centre = gridId(16, 8, 8);
  // A cut edge next to the centre: the path to it is a single edge and is kept whole.
  const unsigned cut = f.mesh->findEdge(gridId(16, 8, 6), gridId(16, 9, 6));
  std::vector<unsigned> path, excluded;
  utils::getPathToHigherDistortionPoint(f.mesh, 0, {cut}, path, excluded, f.chart);
  ASSERT_FALSE(path.empty());
  EXPECT_LE(path.size(), 2u);

  // Excluding the edges around the centre in the chart form leaves no way out.
  for (unsigned h : f.mesh->backRefs(centre)) {
    excluded.push_back(h);
    excluded.push_back(IRawMesh::prevEdge(h));
  }
  std::vector<unsigned> blocked{5};
  utils::getPathToHigherDistortionPoint(f.mesh, 0, {}, blocked, excluded, f.chart);
  EXPECT_TRUE(blocked.empty());

  // Cut-edge features block the same way.
  f.raw->createEdgeFeatures();
  for (unsigned h : excluded) f.raw->addEdgeFeature(h, IRawMesh::CutEdge);
  std::vector<unsigned> noExcluded, cutBlocked{5};
  utils::getPathToHigherDistortionPoint(f.mesh, 0, {}, cutBlocked, noExcluded, f.chart);
  EXPECT_TRUE(cutBlocked.empty());
}

TEST(EdgeWeights, StoredForTheChartTrianglesOnly) {
  UVFixture f = uvFixture(closedBox(2));
  auto part = std::make_shared<Chart>(1, f.mesh, 0);
  part->triangles = {0, 5, 100000};
  utils::computeEdgeWeights(f.mesh, part);
  ASSERT_TRUE(f.mesh->hasEdgeWeights());
  for (unsigned t : {0u, 5u})
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_EQ(f.mesh->getEdgeWeight(3 * t + c),
                double(orbRawMeshTools::computeEdgeWeight(f.mesh, 3 * t + c)));
  EXPECT_EQ(f.mesh->getEdgeWeight(3), 0.0) << "other triangles untouched";
}

}  // namespace
