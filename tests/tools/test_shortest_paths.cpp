// Edge weights, surface distances, the multi-source search with its trace, the fan rings and the
// straight-continuation scores.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "graph_test_meshes.h"
#include "orbuv/tools/ShortestPaths.h"
#include "tools/ShortestPathSearch.h"

using namespace graph_test;
namespace tools = orbRawMeshTools;

namespace {

constexpr float kPi = 3.14159265f;

// Two triangles on the edge (0, 0, 0)-(1, 0, 0) whose other points make the given angle between the
// normals (0: flat, pi: folded back onto each other).
std::shared_ptr<RawMesh> hinge(float angle) {
  const Vec3f far(0.5f, std::cos(kPi - angle), std::sin(kPi - angle));
  return makeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, far}, {{0, 1, 2}, {1, 0, 3}});
}

TEST(EdgeWeight, FollowsTheAngleBetweenTheTwoSides) {
  struct Case {
    const char* name;
    float angle;
    float expected;  // weight of the shared edge of length 1
  };
  const Case cases[] = {{"flat", 0.0f, 1.0f}, {"right angle", kPi / 2, 0.5f}, {"folded back", kPi, 0.0f}};
  for (const Case& c : cases) {
    auto m = hinge(c.angle);
    EXPECT_NEAR(tools::computeEdgeWeight(m, 0u), c.expected, 1e-3f) << c.name;
    EXPECT_EQ(tools::computeEdgeWeight(m, 0u), tools::computeEdgeWeight(m, 3u)) << c.name << ": both sides";
  }
}

TEST(EdgeWeight, BoundaryIsFreeAndBrokenEdgesAreBlocked) {
  auto m = hinge(0.0f);
  EXPECT_EQ(tools::computeEdgeWeight(m, 1u), 0.0f) << "boundary half-edge";
  EXPECT_EQ(tools::computeEdgeWeight(m, 6u), FLT_MAX) << "beyond the last triangle";
  EXPECT_EQ(tools::computeEdgeWeight(m, kInvalidId), FLT_MAX);
  // Three triangles on one edge.
  auto fin = makeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}},
                      {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  EXPECT_EQ(tools::computeEdgeWeight(fin, 0u), FLT_MAX) << "non-manifold edge";
  // Without neighbour information no edge has a second side.
  auto bare = std::make_shared<RawMesh>(3);
  for (const Vec3f& p : {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)}) bare->addPoint(p);
  bare->addTriangle(0, 1, 2);
  EXPECT_EQ(tools::computeEdgeWeight(bare, 0u), FLT_MAX);
}

TEST(DihedralAngles, BothSidesOfRegularEdgesOthersZero) {
  auto m = hinge(kPi / 2);
  ArrayContainer::ArrayID id(orb::geometry::WydUuid::createUuid(), QVXString("Dihedral"), 0);
  auto* a = m->createArray(ArrayMemBase::Float, 3, nullptr, id);
  m->connectToTriangles(a);
  for (unsigned i = 0; i < 6; ++i) a->at<float>(i / 3, i % 3) = 7.0f;  // stale values
  tools::computeDihedralAngles(m, id);
  EXPECT_NEAR(a->at<float>(0, 0), kPi / 2, 1e-5f);
  EXPECT_EQ(a->at<float>(0, 0), a->at<float>(1, 0));
  for (unsigned c : {1u, 2u}) {
    EXPECT_EQ(a->at<float>(0, c), 0.0f) << "boundary entries are written too";
    EXPECT_EQ(a->at<float>(1, c), 0.0f);
  }
}

// ---- surface distances ------------------------------------------------------------------------

TEST(GeodesicDistance, MatchesAPlainDijkstraBothWaysOnOpenMeshes) {
  std::mt19937 rng(7);
  for (float scale : {1.0f, 1e6f}) {
    for (int round = 0; round < 4; ++round) {
      auto m = randomOpenMesh(rng, 12, 9, scale, 0.15f);
      const EdgeGraph graph(*m);
      std::uniform_int_distribution<unsigned> pick(0, m->maxPointId());
      for (int pair = 0; pair < 6; ++pair) {
        const unsigned a = pick(rng), b = pick(rng);
        const float ab = tools::computeGeodesicDistance(m, a, b),
                    ba = tools::computeGeodesicDistance(m, b, a);
        EXPECT_EQ(ab, graph.distances(a)[b]) << "scale " << scale;
        EXPECT_EQ(ba, graph.distances(b)[a]) << "scale " << scale;
        // Equal up to the order in which the float lengths are summed.
        if (ab < FLT_MAX)
          EXPECT_NEAR(ab, ba, 1e-5f * ab) << "scale " << scale << ": symmetric";
        else
          EXPECT_EQ(ba, FLT_MAX);
      }
    }
  }
}

TEST(GeodesicDistance, SamePointUnreachableAndBadIds) {
  // Two separate triangles.
  auto m =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
  EXPECT_EQ(tools::computeGeodesicDistance(m, 1, 1), 0.0f);
  EXPECT_EQ(tools::computeGeodesicDistance(m, 0, 4), FLT_MAX);
  EXPECT_EQ(tools::computeGeodesicDistance(m, 0, 99), FLT_MAX);
  EXPECT_EQ(tools::computeGeodesicDistance(m, kInvalidId, kInvalidId), FLT_MAX);
}

TEST(GeodesicValues, EveryPointFromOneSourceInANewArray) {
  std::mt19937 rng(11);
  auto m = randomOpenMesh(rng, 10, 10, 1.0f, 0.1f);
  const unsigned before = m->numArrays();
  const ArrayContainer::ArrayID id = tools::computeGeodesicValues(m, 5);
  ASSERT_EQ(m->numArrays(), before + 1);
  const std::vector<float> expected = EdgeGraph(*m).distances(5);
  for (unsigned p = 0; p <= m->maxPointId(); ++p) EXPECT_EQ(pointFloat(*m, id, p), expected[p]) << p;
  EXPECT_TRUE(m->deleteArray(id));

  const ArrayContainer::ArrayID none = tools::computeGeodesicValues(m, 100000);
  for (unsigned p = 0; p <= m->maxPointId(); ++p) EXPECT_EQ(pointFloat(*m, none, p), FLT_MAX);
  m->deleteArray(none);
}

// ---- the multi-source search --------------------------------------------------------------------

struct SearchArrays {
  ArrayContainer::ArrayID dist, pred;
  explicit SearchArrays(RawMesh& m)
      : dist(makePointArray(m, ArrayMemBase::Float)), pred(makePointArray(m, ArrayMemBase::UnsignedId)) {
    for (unsigned p = 0; p < m.pointSlots(); ++p) setPointId(m, pred, p, kInvalidId);
  }
};

// S = 0, A = 1, T = 2, B = 3 around a quad with the diagonal A-B: the routes S-A-T and S-B-T, where
// B sits `offset` further out than A.
std::shared_ptr<RawMesh> twoRoutes(float offset) {
  return makeMesh({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, -1 - offset, 0}}, {{0, 3, 1}, {1, 3, 2}});
}

TEST(ShortestPaths, PredecessorIsTheLastCandidateWithinAHundredth) {
  struct Case {
    float offset;
    unsigned expectedPred;
  };
  // Offsets 0.003 and 0.02 make the route over B longer by about 0.004 and 0.028.
  for (const Case& c : {Case{0.003f, 3u}, Case{0.02f, 1u}}) {
    auto m = twoRoutes(c.offset);
    SearchArrays arrays(*m);
    ASSERT_TRUE(tools::computeShortestPaths(m, {0}, {2}, tools::EdgeLength, arrays.dist, arrays.pred, {},
                                            allEdges(*m), {}, nullptr));
    EXPECT_FLOAT_EQ(pointFloat(*m, arrays.dist, 2), 2.0f * std::sqrt(2.0f)) << "the distance is the best one";
    EXPECT_EQ(pointId(*m, arrays.pred, 2), c.expectedPred) << "offset " << c.offset;
  }
}

TEST(ShortestPaths, DisallowedHalfEdgesAreAvoided) {
  auto m = twoRoutes(0.5f);
  SearchArrays arrays(*m);
  BitField allowed = allEdges(*m);
  // Close both half-edges of A-T (in triangle 1: A->B is 3, B->T is 4, T->A is 5).
  allowed.unset(5);
  ASSERT_TRUE(tools::computeShortestPaths(m, {0}, {2}, tools::EdgeLength, arrays.dist, arrays.pred, {},
                                          allowed, {}, nullptr));
  EXPECT_EQ(pointId(*m, arrays.pred, 2), 3u);
  std::vector<unsigned> path;
  BitField source(m->pointSlots());
  source.set(0);
  tools::tracePathToTargets(m, 2, path, source, arrays.pred, allowed);
  ASSERT_EQ(path.size(), 2u);
  EXPECT_TRUE(pathIsConnected(*m, path));
  for (unsigned h : path) EXPECT_TRUE(allowed[h]);
}

TEST(ShortestPaths, TraceTakesWhicheverDirectionIsAllowed) {
  // The middle row 3-4-5 of a 2 x 2 grid, with only the half-edges running away from the source
  // allowed: the trace back from 5 must step against them.
  auto m = grid(2, 2);
  SearchArrays arrays(*m);
  BitField allowed(m->triangleSlots() * 3);
  allowed.set(m->findEdge(3, 4));
  allowed.set(m->findEdge(4, 5));
  ASSERT_NE(m->findEdge(5, 4), kInvalidId) << "the reverse half-edges exist but are not allowed";
  ASSERT_TRUE(tools::computeShortestPaths(m, {3}, {5}, tools::EdgeLength, arrays.dist, arrays.pred, {},
                                          allowed, {}, nullptr));
  EXPECT_EQ(pointFloat(*m, arrays.dist, 5), 2.0f);
  std::vector<unsigned> path;
  BitField source(m->pointSlots());
  source.set(3);
  tools::tracePathToTargets(m, 5, path, source, arrays.pred, allowed);
  EXPECT_EQ(path, (std::vector<unsigned>{m->findEdge(4, 5), m->findEdge(3, 4)}));
}

TEST(ShortestPaths, EmptyTargetsSourceAsTargetAndReports) {
  auto m = grid(3, 3);
  SearchArrays arrays(*m);
  for (unsigned p = 0; p < m->pointSlots(); ++p) m->getRawDataArray(arrays.dist)->at<float>(p) = 1.5f;
  auto reporter = std::make_shared<RecordingReporter>();
  EXPECT_TRUE(tools::computeShortestPaths(m, {0}, {}, tools::EdgeLength, arrays.dist, arrays.pred, {},
                                          allEdges(*m), {}, reporter));
  for (unsigned p = 0; p < m->pointSlots(); ++p) EXPECT_EQ(pointFloat(*m, arrays.dist, p), FLT_MAX);
  EXPECT_EQ(reporter->begun, 1u);
  EXPECT_EQ(reporter->ended, 1u);
  ASSERT_EQ(reporter->titles.size(), 1u);
  EXPECT_EQ(reporter->titles[0], "Compute shortest paths");

  auto counting = std::make_shared<RecordingReporter>();
  EXPECT_TRUE(tools::computeShortestPaths(m, {5, 6}, {5, 15}, tools::EdgeLength, arrays.dist, arrays.pred, {},
                                          allEdges(*m), {}, counting));
  EXPECT_EQ(pointFloat(*m, arrays.dist, 5), 0.0f);
  EXPECT_EQ(counting->steps, 2u) << "each target counts once";
  ASSERT_EQ(counting->ranges.size(), 1u);
  EXPECT_EQ(counting->ranges[0], 2u);
}

TEST(ShortestPaths, CancellationReturnsFalseWithTheReportOpen) {
  auto m = grid(4, 4);
  SearchArrays arrays(*m);
  auto reporter = std::make_shared<RecordingReporter>(1);
  EXPECT_FALSE(tools::computeShortestPaths(m, {0}, {0, 24}, tools::EdgeLength, arrays.dist, arrays.pred, {},
                                           allEdges(*m), {}, reporter));
  EXPECT_EQ(reporter->begun, 1u);
  EXPECT_EQ(reporter->ended, 0u);
}

TEST(ShortestPaths, UnknownModeAndBadArraysFail) {
  auto m = grid(2, 2);
  SearchArrays arrays(*m);
  auto reporter = std::make_shared<RecordingReporter>();
  EXPECT_FALSE(tools::computeShortestPaths(m, {0}, {8}, static_cast<tools::EdgeWeightFunction>(3),
                                           arrays.dist, arrays.pred, {}, allEdges(*m), {}, reporter));
  EXPECT_EQ(reporter->ended, 0u);
  // With no target the unknown mode is never costed.
  EXPECT_TRUE(tools::computeShortestPaths(m, {0}, {}, static_cast<tools::EdgeWeightFunction>(3), arrays.dist,
                                          arrays.pred, {}, allEdges(*m), {}, nullptr));
  // Distances in an array of the wrong type, or an identity that names nothing.
  EXPECT_FALSE(tools::computeShortestPaths(m, {0}, {8}, tools::EdgeLength, arrays.pred, arrays.pred, {},
                                           allEdges(*m), {}, nullptr));
  const ArrayContainer::ArrayID missing(orb::geometry::WydUuid::createUuid(), QVXString("Missing"), 0);
  EXPECT_FALSE(tools::computeShortestPaths(m, {0}, {8}, tools::EdgeLength, arrays.dist, missing, {},
                                           allEdges(*m), {}, nullptr));
  EXPECT_FALSE(tools::computeShortestPaths(m, {0}, {8}, tools::DihedralWeight, arrays.dist, arrays.pred, {},
                                           allEdges(*m), missing, nullptr));
}

TEST(ShortestPaths, FarCoordinatesStillSettleEveryPoint) {
  // Distances of 2^18 and more leave no room for a tentative mark of +0.01 in a float.
  std::mt19937 rng(3);
  auto m = randomOpenMesh(rng, 10, 10, 1e6f, 0.1f);
  SearchArrays arrays(*m);
  const std::vector<float> expected = EdgeGraph(*m).distances(0);
  std::set<unsigned> targets;
  for (unsigned p = 0; p <= m->maxPointId(); ++p)
    if (expected[p] < FLT_MAX) targets.insert(p);
  auto reporter = std::make_shared<RecordingReporter>();
  ASSERT_TRUE(tools::computeShortestPaths(m, {0}, targets, tools::EdgeLength, arrays.dist, arrays.pred, {},
                                          allEdges(*m), {}, reporter));
  EXPECT_EQ(reporter->steps, targets.size()) << "every target is settled";
  for (unsigned p : targets) EXPECT_EQ(pointFloat(*m, arrays.dist, p), expected[p]) << p;
}

TEST(ShortestPaths, NoPredecessorSurvivesFromAnEarlierSearch) {
  // Two separate triangles: a search in one leaves the other's points without predecessors even
  // when an earlier search had reached them.
  auto m =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
  SearchArrays arrays(*m);
  ASSERT_TRUE(tools::computeShortestPaths(m, {3}, {4}, tools::EdgeLength, arrays.dist, arrays.pred, {},
                                          allEdges(*m), {}, nullptr));
  ASSERT_EQ(pointId(*m, arrays.pred, 4), 3u);
  ASSERT_TRUE(tools::computeShortestPaths(m, {0}, {4}, tools::EdgeLength, arrays.dist, arrays.pred, {},
                                          allEdges(*m), {}, nullptr));
  EXPECT_EQ(pointFloat(*m, arrays.dist, 4), FLT_MAX);
  EXPECT_EQ(pointId(*m, arrays.pred, 4), kInvalidId);
}

TEST(ShortestPaths, DihedralWeightsFromTheArrayOrTheMesh) {
  // A box: cube edges weigh half their length, so paths prefer them over face diagonals.
  auto m = closedBox(2);
  SearchArrays a(*m), b(*m);
  ArrayContainer::ArrayID weights(orb::geometry::WydUuid::createUuid(), QVXString("Weights"), 0);
  auto* w = m->createArray(ArrayMemBase::Double, 3, nullptr, weights);
  m->connectToTriangles(w);
  for (unsigned h = 0; h < m->triangleSlots() * 3; ++h)
    w->at<double>(h / 3, h % 3) = tools::computeEdgeWeight(m, h);
  const unsigned last = m->maxPointId();
  ASSERT_TRUE(tools::computeShortestPaths(m, {0}, {last}, tools::DihedralWeight, a.dist, a.pred, {},
                                          allEdges(*m), weights, nullptr));
  ASSERT_TRUE(tools::computeShortestPaths(m, {0}, {last}, tools::DihedralWeight, b.dist, b.pred, {},
                                          allEdges(*m), {}, nullptr));
  const EdgeGraph graph(*m, [&](unsigned h) { return tools::computeEdgeWeight(m, h); });
  const std::vector<float> expected = graph.distances(0);
  EXPECT_EQ(pointFloat(*m, a.dist, last), expected[last]);
  EXPECT_EQ(pointFloat(*m, b.dist, last), expected[last]);
}

TEST(ShortestPaths, StraightnessFollowsTheArrivingDirection) {
  auto m = grid(10, 10);
  SearchArrays arrays(*m);
  ArrayContainer::ArrayID dihedral(orb::geometry::WydUuid::createUuid(), QVXString("Dihedral"), 0);
  m->connectToTriangles(m->createArray(ArrayMemBase::Float, 3, nullptr, dihedral));
  tools::computeDihedralAngles(m, dihedral);
  const unsigned s = gridId(10, 2, 5), behind = gridId(10, 1, 5), target = gridId(10, 8, 5);

  // Without an arriving direction nothing is expanded.
  ASSERT_TRUE(tools::computeShortestPaths(m, {s}, {target}, tools::StraightnessBlend, arrays.dist,
                                          arrays.pred, dihedral, allEdges(*m), {}, nullptr));
  EXPECT_EQ(pointFloat(*m, arrays.dist, target), FLT_MAX);

  setPointId(*m, arrays.pred, s, behind);
  ASSERT_TRUE(tools::computeShortestPaths(m, {s}, {target}, tools::StraightnessBlend, arrays.dist,
                                          arrays.pred, dihedral, allEdges(*m), {}, nullptr));
  EXPECT_EQ(pointId(*m, arrays.pred, s), behind) << "the seed stays";
  std::vector<unsigned> path;
  BitField source(m->pointSlots());
  source.set(s);
  tools::tracePathToTargets(m, target, path, source, arrays.pred, allEdges(*m));
  ASSERT_EQ(path.size(), 6u);
  for (unsigned h : path) {
    EXPECT_EQ(m->point(m->edgeStart(h)).y, 5.0f);
    EXPECT_EQ(m->point(m->edgeEnd(h)).y, 5.0f);
  }
  // The same costs with the angles computed from the mesh.
  SearchArrays plain(*m);
  setPointId(*m, plain.pred, s, behind);
  ASSERT_TRUE(tools::computeShortestPaths(m, {s}, {target}, tools::StraightnessBlend, plain.dist, plain.pred,
                                          {}, allEdges(*m), {}, nullptr));
  EXPECT_EQ(pointFloat(*m, plain.dist, target), pointFloat(*m, arrays.dist, target));
}

// ---- rings and scores -----------------------------------------------------------------------------

// A flat fan of n triangles around point 0 (ring point i = point i), open when the last triangle is
// left out; `order` permutes the triangles and `rotation` the corner each triangle starts with, which
// reorders the centre's back references.
std::shared_ptr<RawMesh> flatFan(unsigned n, bool closed, const std::vector<unsigned>& order,
                                 unsigned rotation) {
  std::vector<Vec3f> pts{{0, 0, 0}};
  for (unsigned i = 0; i < n; ++i) {
    const float a = 2.0f * kPi * float(i) / float(n);
    pts.emplace_back(std::cos(a), std::sin(a), 0.0f);
  }
  std::vector<Vec3u> fanTris;
  for (unsigned i = 0; i < (closed ? n : n - 1); ++i) fanTris.push_back({0, 1 + i, 1 + (i + 1) % n});
  std::vector<Vec3u> tris;
  for (unsigned k : order) {
    if (k >= fanTris.size()) continue;
    Vec3u t = fanTris[k];
    for (unsigned r = 0; r < (rotation + k) % 3; ++r) t = Vec3u(t.y, t.z, t.x);
    tris.push_back(t);
  }
  return makeMesh(pts, tris);
}

std::vector<unsigned> farPoints(const IRawMesh& m, unsigned z, const std::vector<unsigned>& ring) {
  std::vector<unsigned> out;
  for (unsigned h : ring) out.push_back(m.edgeStart(h) == z ? m.edgeEnd(h) : m.edgeStart(h));
  return out;
}

TEST(EdgeRing, OneRotationWhateverTheOrderOfTheCorners) {
  const unsigned n = 6;
  std::mt19937 rng(5);
  for (bool closed : {true, false}) {
    for (bool atEnd : {false, true}) {
      std::vector<unsigned> reference;
      for (int round = 0; round < 12; ++round) {
        std::vector<unsigned> order(n);
        for (unsigned i = 0; i < n; ++i) order[i] = i;
        if (round > 0) std::shuffle(order.begin(), order.end(), rng);
        auto m = flatFan(n, closed, order, unsigned(round));
        // The spoke between the centre and ring point 1, leaving or entering the centre; on the open
        // fan the ring is taken at the end of the border half-edge from ring point n.
        const unsigned spoke = closed || !atEnd ? 1 : n;
        const unsigned e = atEnd ? m->findEdge(spoke, 0) : m->findEdge(0, spoke);
        ASSERT_NE(e, kInvalidId);
        std::vector<unsigned> ring;
        EXPECT_TRUE(tools::collectEdgeRing(m, ring, e, atEnd));
        const std::vector<unsigned> far = farPoints(*m, 0, ring);
        if (round == 0) {
          reference = far;
          // Starting at the spoke's ring point and turning one way through every ring point.
          ASSERT_GE(far.size(), n);
          EXPECT_EQ(far[0], spoke);
          std::set<unsigned> seen(far.begin(), far.end());
          EXPECT_EQ(seen.size(), n);
        } else {
          EXPECT_EQ(far, reference) << "closed " << closed << " atEnd " << atEnd << " round " << round;
        }
      }
    }
  }
}

TEST(EdgeRing, AnglesAroundAFlatPointSumToAFullTurn) {
  for (bool closed : {true, false}) {
    auto m = flatFan(8, closed, {0, 1, 2, 3, 4, 5, 6, 7}, 0);
    std::map<unsigned, float> angles;
    const float total = tools::computeRingAngles(m, m->findEdge(0, 1), false, angles);
    EXPECT_NEAR(total, 2.0f * kPi, 1e-4f) << "closed " << closed;
    // Each ring point sits at its own turn from point 1: 45 degrees a step.
    for (const auto& [h, angle] : angles) {
      const unsigned far = m->edgeStart(h) == 0 ? m->edgeEnd(h) : m->edgeStart(h);
      const float expected = float((9 - far) % 8) * kPi / 4.0f;
      EXPECT_NEAR(angle, expected, 1e-4f) << "ring point " << far;
    }
  }
}

TEST(StraightScores, TheCollinearContinuationScoresZero) {
  auto m = grid(4, 4);
  const unsigned z = gridId(4, 2, 2);
  // Arriving from the left: the half-edge from z back to the left, scored at z.
  const unsigned back = m->findEdge(z, gridId(4, 1, 2));
  std::map<unsigned, float> scores;
  ASSERT_TRUE(tools::computeStraightContinuationScores(m, back, scores, {}, false));
  unsigned best = kInvalidId;
  for (const auto& [h, s] : scores)
    if (s == 0.0f) best = h;
  ASSERT_NE(best, kInvalidId);
  EXPECT_EQ(m->edgeEnd(best), gridId(4, 3, 2));
  // A boundary point whose fan is a single triangle has no usable turn.
  const unsigned corner = m->findEdge(gridId(4, 4, 0), gridId(4, 4, 1));
  ASSERT_NE(corner, kInvalidId);
  std::map<unsigned, float> none;
  EXPECT_FALSE(tools::computeStraightContinuationScores(m, corner, none, {}, false));
  EXPECT_TRUE(none.empty());
}

// ---- sphere opening ---------------------------------------------------------------------------------

TEST(SphereOpening, TheTwoCheapestEdgesOfOneInteriorPoint) {
  auto box = closedBox(3);
  std::vector<unsigned> out{42};
  tools::findSphereOpening(box, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], 42u) << "appended";
  const unsigned a = out[1], b = out[2];
  ASSERT_NE(a, kInvalidId);
  EXPECT_EQ(box->edgeStart(a), box->edgeStart(b));
  // Cube edges (folded by a right angle) weigh half their length 1/3; every other edge more.
  EXPECT_NEAR(tools::computeEdgeWeight(box, a) + tools::computeEdgeWeight(box, b), 1.0f / 3.0f, 1e-6f);

  std::vector<unsigned> open;
  tools::findSphereOpening(grid(1, 1), open);
  EXPECT_EQ(open, (std::vector<unsigned>{kInvalidId, kInvalidId})) << "every point is on the border";
}

}  // namespace
