// Edge strings, twin completion and joining edge sets along shortest paths.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "graph_test_meshes.h"
#include "orbuv/tools/BoundaryLoops.h"
#include "orbuv/tools/ConnectEdges.h"
#include "tools/ShortestPathSearch.h"

using namespace graph_test;
namespace tools = orbRawMeshTools;

namespace {

// A flat annulus of k rings of cells between radii 1 and 1 + k, m cells around.
std::shared_ptr<RawMesh> annulus(unsigned k, unsigned m) {
  // Point j of ring i gets the id i * m + j, with ring 0 the inner circle. For k = 4 and m = 24
  // that makes 5 * 24 = 120 points and 2 * 4 * 24 = 192 triangles.
  std::vector<Vec3f> pts;
  for (unsigned i = 0; i <= k; ++i)
    for (unsigned j = 0; j < m; ++j) {
      // Rings lie exactly 1 apart, so a radial edge has length 1. The points with j = 0 lie on the
      // positive x axis, at radii 1, 2 and so on.
      const float r = 1.0f + float(i), a = 6.2831853f * float(j) / float(m);
      pts.emplace_back(r * std::cos(a), r * std::sin(a), 0.0f);
    }
  // The modulo closes the ring: for m = 24 the column j = 24 is column 0 again, so the last cell
  // shares its points with the first one and no seam is left open.
  auto id = [m](unsigned i, unsigned j) { return i * m + j % m; };
  std::vector<Vec3u> tris;
  for (unsigned i = 0; i < k; ++i)
    for (unsigned j = 0; j < m; ++j) {
      // The diagonal runs from (i, j) to (i + 1, j + 1) and is longer than the radial edge beside
      // it. Two triangles are pushed per cell, ring after ring, so triangle t lies in column (t /
      // 2) % m; the test on allowed half-edges counts on this order.
      tris.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      tris.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return makeMesh(pts, tris);
}

// A grid with square holes of 2 x 2 cells at the given cells (lower left corner).
std::shared_ptr<RawMesh> gridWithHoles(unsigned n, const std::vector<std::pair<unsigned, unsigned>>& holes) {
  auto full = grid(n, n);
  std::vector<Vec3f> pts;
  // All points are copied, also the centre point of a hole that no triangle uses any more, so that
  // gridId still finds points by their grid position.
  for (unsigned p = 0; p < full->pointSlots(); ++p) pts.push_back(full->point(p));
  std::vector<Vec3u> tris;
  for (unsigned t = 0; t < full->triangleSlots(); ++t) {
    // The grid holds two triangles per cell, row after row. With n = 8, triangle 19 lies in cell
    // 9, which is i = 1, j = 1.
    const unsigned cell = t / 2, i = cell % n, j = cell / n;
    bool inHole = false;
    // A hole at (1, 1) takes the cells 1 and 2 in both directions, eight triangles in all. The
    // results are or-ed over the holes, so overlapping holes simply merge into a larger one.
    for (const auto& [hi, hj] : holes) inHole |= i >= hi && i < hi + 2 && j >= hj && j < hj + 2;
    if (!inHole) tris.push_back(full->triangle(t));
  }
  return makeMesh(pts, tris);
}

std::vector<unsigned> allBoundaryEdges(const std::shared_ptr<RawMesh>& m) {
  std::vector<std::vector<unsigned>> loops;
  tools::collectAllBoundaryLoops(m, loops);
  std::vector<unsigned> edges;
  // The loops are flattened into one list, so which half-edge belongs to which loop is lost; the
  // functions under test have to find the strings again.
  for (const auto& loop : loops) edges.insert(edges.end(), loop.begin(), loop.end());
  return edges;
}

std::size_t numStrings(const std::shared_ptr<RawMesh>& m, const std::vector<unsigned>& edges) {
  std::vector<std::vector<unsigned>> strings;
  tools::computeConnectedEdgeStrings(m, edges, strings);
  // The count tells how many separate pieces a set of edges forms; a value of 1 means that
  // everything is joined.
  return strings.size();
}

// ---- strings ---------------------------------------------------------------------------------------

TEST(EdgeStrings, TouchingEdgesShareAStringSmallestFirst) {
  auto m = gridWithHoles(8, {{1, 1}, {5, 5}});
  std::vector<std::vector<unsigned>> loops;
  tools::collectAllBoundaryLoops(m, loops);
  // The outer border and the two holes, which share no point with each other, make three loops.
  ASSERT_EQ(loops.size(), 3u);
  std::vector<unsigned> edges;
  for (const auto& loop : loops) edges.insert(edges.end(), loop.begin(), loop.end());
  edges.push_back(edges[0]);    // a repetition
  edges.push_back(kInvalidId);  // not a half-edge
  edges.push_back(99999999u);   // beyond the triangles
  // The list already holds one string, so three loops must bring it to four entries; the checks
  // below start at index 1 to pass over it.
  std::vector<std::vector<unsigned>> strings{{7}};
  tools::computeConnectedEdgeStrings(m, edges, strings);
  ASSERT_EQ(strings.size(), 4u) << "appended";
  std::set<unsigned> seen;
  for (std::size_t s = 1; s < strings.size(); ++s) {
    // Each string is one loop, starting at its smallest id.
    EXPECT_EQ(strings[s][0], *std::min_element(strings[s].begin(), strings[s].end()));
    // A failed insertion would mean that a half-edge stands in two strings or twice in one.
    for (unsigned h : strings[s]) EXPECT_TRUE(seen.insert(h).second);
  }
  // The three extra entries must vanish and nothing else: every half-edge of the loops appears in
  // some string.
  EXPECT_EQ(seen.size(), edges.size() - 3);
  // An interior edge with its twin: one string.
  const unsigned e = m->findEdge(gridId(8, 4, 0), gridId(8, 4, 1));
  std::vector<std::vector<unsigned>> pair;
  // The twin is passed first, so the two half-edges run in opposite directions and still have to
  // count as touching.
  tools::computeConnectedEdgeStrings(m, {m->neighbor(e), e}, pair);
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_EQ(pair[0].size(), 2u);
}

TEST(ExtendWithNeighbors, StatusTable) {
  auto m = grid(3, 3);
  const unsigned interior = m->findEdge(gridId(3, 1, 1), gridId(3, 2, 1));
  const unsigned border = m->findEdge(gridId(3, 0, 0), gridId(3, 1, 0));
  ASSERT_TRUE(m->regularEdge(interior));
  ASSERT_TRUE(m->boundaryEdge(border));
  // One status is expected per input entry: 2 when the half-edge and its twin were appended, 1 for
  // a border edge that has no twin, and 0 when nothing was appended because the edge is already
  // listed or the id is no half-edge.
  struct Case {
    const char* name;
    std::vector<unsigned> in;
    std::vector<unsigned> out;
    std::vector<int> status;
  };
  const unsigned twin = m->neighbor(interior);
  const Case cases[] = {
      {"regular", {interior}, {interior, twin}, {2}},
      {"listed twice", {interior, interior}, {interior, twin}, {2, 0}},
      {"with its twin", {twin, interior}, {twin, interior}, {2, 0}},
      {"boundary", {border, border}, {border}, {1, 0}},
      {"no half-edge", {kInvalidId, kInvalidId, 1000000u}, {}, {0, 0, 0}},
  };
  // The cases share one mesh, and the first three use the same edge, so each also shows that the
  // call before it left nothing behind that changes the outcome.
  for (const Case& c : cases) {
    std::vector<unsigned> out;
    std::vector<int> status;
    tools::extendWithNeighbors(m, c.in, out, &status);
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
  }
}

TEST(ExtendWithNeighbors, NonManifoldAppendsNothingAndMarksAreCleaned) {
  // Three triangles share the edge between points 0 and 1, which makes half-edges 0, 3 and 6
  // non-manifold. The other edges have a single triangle and are border edges.
  auto fin = makeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}},
                      {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  ASSERT_TRUE(fin->nonmanifoldEdge(0));
  fin->createEdgeFeatures();
  // The visit mark is put into the mask on purpose: the last check then shows that the call hands
  // the mask back as it was, including the very bit it works with.
  fin->setUpdatePointStateFeatureMask(0xABCDu | IRawMesh::VisitMark);
  // An entry already in out carries a stale mark: it is cleared with the rest.
  std::vector<unsigned> out{1};
  fin->addEdgeFeature(1, IRawMesh::VisitMark);
  std::vector<int> status;
  // Half-edge 2 is a border edge and gives one entry with status 1. As half-edge 0 reports
  // nothing, status holds one value for two inputs, so its positions need not match those of the
  // input.
  tools::extendWithNeighbors(fin, {0, 2}, out, &status);
  EXPECT_EQ(out, (std::vector<unsigned>{1, 2})) << "the non-manifold half-edge appends nothing";
  EXPECT_EQ(status, (std::vector<int>{1})) << "and reports no status";
  for (unsigned h = 0; h < 9; ++h) EXPECT_FALSE(fin->checkEdgeFeature(h, IRawMesh::VisitMark)) << h;
  EXPECT_EQ(fin->getUpdatePointStateFeatureMask(), 0xABCDu | IRawMesh::VisitMark);

  // Without edge features the mesh gets them.
  auto plain = grid(1, 1);
  ASSERT_FALSE(plain->hasEdgeFeatures());
  std::vector<unsigned> none;
  // Neither entry names a half-edge, so out stays empty, but the features are created even then.
  // The status output is optional and may be null.
  tools::extendWithNeighbors(plain, {kInvalidId, kInvalidId}, none, nullptr);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(plain->hasEdgeFeatures());
}

// ---- joining ----------------------------------------------------------------------------------------

TEST(ConnectEdges, TheTwoLoopsOfAnAnnulusJoinAlongARadius) {
  for (auto mode : {tools::EdgeLength, tools::DihedralWeight, tools::StraightnessBlend}) {
    // Each mode gets a fresh mesh, so no mode can profit from arrays or marks of the one before.
    auto m = annulus(4, 24);
    const std::vector<unsigned> loops = allBoundaryEdges(m);
    ASSERT_EQ(numStrings(m, loops), 2u);
    const unsigned arraysBefore = m->numArrays();
    // Both outputs start with an entry to tell their treatment apart: result is replaced, so the 5
    // must be gone, while added keeps its 77 and grows behind it.
    std::vector<unsigned> result{5}, added{77};
    ASSERT_TRUE(
        tools::connectEdgesAlongShortestPaths(m, loops, mode, result, added, {}, {}, {}, {}, nullptr));
    EXPECT_EQ(m->numArrays(), arraysBefore) << "no array is left behind";
    EXPECT_EQ(numStrings(m, result), 1u) << "mode " << mode;
    ASSERT_EQ(added.front(), 77u) << "added is appended to";
    // The path starts behind the 77 that was there before the call.
    const std::vector<unsigned> path(added.begin() + 1, added.end());
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(pathIsConnected(*m, path));
    if (mode == tools::StraightnessBlend) continue;  // the straightest way need not be the shortest
    // A radius: four edges from the inner to the outer circle, each with its twin. Border edges
    // weigh nothing for DihedralWeight, so its path may also run along the (already listed) border.
    std::vector<unsigned> inner;
    for (unsigned h : path)
      if (!m->boundaryEdge(h)) inner.push_back(h);
    // Four edges with two half-edges each give 8.
    ASSERT_EQ(inner.size(), 8u) << "mode " << mode;
    if (mode == tools::EdgeLength) {
      EXPECT_EQ(path.size(), 8u);
    }
    float length = 0.0f;
    // Each of the 8 half-edges has length 1 if it runs along a radius. A path with a diagonal
    // would also cross the four rings in four edges, but its sum would be larger than 8.
    for (unsigned h : inner) length += m->edgeVector(h).length();
    EXPECT_NEAR(length, 8.0f, 1e-4f);
    // For EdgeLength this is 48 border half-edges plus 8 of the path, 56 in all; a leftover entry
    // or a duplicate would break the sum.
    EXPECT_EQ(result.size(), loops.size() + path.size());
  }
}

TEST(ConnectEdges, ConnectedOrEmptyInputAddsNothing) {
  auto m = grid(4, 4);
  const std::vector<unsigned> cut = orb::test::horizontalCut(orb::test::Grid{4, 4, m}, 2, 0, 3);
  std::vector<unsigned> result, added{1, 2};
  // Every second entry of the cut is passed, one half-edge per edge, and the result must still be
  // the whole cut. Completing twins is not joining, so they go to result but not to added.
  ASSERT_TRUE(tools::connectEdgesAlongShortestPaths(m, {cut[0], cut[2], cut[4]}, tools::EdgeLength, result,
                                                    added, {}, {}, {}, {}, nullptr));
  EXPECT_EQ(std::set<unsigned>(result.begin(), result.end()), std::set<unsigned>(cut.begin(), cut.end()));
  EXPECT_EQ(added, (std::vector<unsigned>{1, 2}));

  auto reporter = std::make_shared<RecordingReporter>();
  // Empty input still clears result, leaves added alone, and begins and ends its report once.
  result = {9};
  EXPECT_TRUE(tools::connectEdgesAlongShortestPaths(m, {}, tools::EdgeLength, result, added, {}, {}, {}, {},
                                                    reporter));
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(added, (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(reporter->begun, 1u);
  EXPECT_EQ(reporter->ended, 1u);
  EXPECT_EQ(reporter->titles[0], "Connect edges along shortest paths");
}

TEST(ConnectEdges, SeparateComponentsStayApart) {
  auto m = grid(3, 3);
  // The second grid starts at x = 10 while the first ends at x = 3, and they share no point, so no
  // path can lead from one to the other.
  orb::test::addGrid(*m, 3, 3,
                     [](unsigned i, unsigned j) { return Vec3f(float(i) + 10.0f, float(j), 0.0f); });
  // The neighbours have to be built again after triangles were added; the boundary loops below
  // depend on them.
  m->buildNeighborInfo(true, true);
  const std::vector<unsigned> loops = allBoundaryEdges(m);
  std::vector<unsigned> result, added;
  // Strings that cannot be reached are no failure: the call returns true and leaves two strings.
  EXPECT_TRUE(tools::connectEdgesAlongShortestPaths(m, loops, tools::EdgeLength, result, added, {}, {}, {},
                                                    {}, nullptr));
  EXPECT_EQ(numStrings(m, result), 2u);
  EXPECT_TRUE(added.empty());
}

TEST(ConnectEdges, PathsStayOnTheAllowedHalfEdges) {
  auto m = annulus(4, 24);
  const std::vector<unsigned> loops = allBoundaryEdges(m);
  // Allow only the triangles of the cells at angles 6 to 9 (not the shortest radius at angle 0).
  std::vector<unsigned> allowed;
  // Columns 6 to 9 over four rings are 16 cells, so 32 triangles with 96 half-edges are allowed.
  // The band still touches both circles, which is what makes a join possible.
  for (unsigned t = 0; t < m->triangleSlots(); ++t) {
    const unsigned j = (t / 2) % 24;
    if (j >= 6 && j < 10)
      for (unsigned c = 0; c < 3; ++c) allowed.push_back(3 * t + c);
  }
  std::vector<unsigned> result, added;
  ASSERT_TRUE(tools::connectEdgesAlongShortestPaths(m, loops, tools::EdgeLength, result, added, allowed, {},
                                                    {}, {}, nullptr));
  ASSERT_FALSE(added.empty());
  // Twins stand next to each other in added, hence the step of two below. Where a path follows the
  // rim of the band, one of the two lies in a triangle outside it.
  const std::set<unsigned> allowedSet(allowed.begin(), allowed.end());
  // Each added edge has at least one allowed side (the one the path took).
  for (std::size_t i = 0; i < added.size(); i += 2)
    EXPECT_TRUE(allowedSet.count(added[i]) || allowedSet.count(added[i + 1])) << added[i];
  EXPECT_EQ(numStrings(m, result), 1u);
}

TEST(ConnectEdges, FailuresCancellationAndCallerArrays) {
  auto m = annulus(3, 16);
  const std::vector<unsigned> loops = allBoundaryEdges(m);
  std::vector<unsigned> result, added;
  // The value 3 is not accepted as a weight function, so the call returns false.
  EXPECT_FALSE(tools::connectEdgesAlongShortestPaths(m, loops, static_cast<tools::EdgeWeightFunction>(3),
                                                     result, added, {}, {}, {}, {}, nullptr));
  // Cancelled in the first search: false, the report open, no array left.
  for (auto mode : {tools::EdgeLength, tools::StraightnessBlend}) {
    const unsigned before = m->numArrays();
    auto reporter = std::make_shared<RecordingReporter>();
    reporter->cancelCallback = [] { return true; };
    EXPECT_FALSE(
        tools::connectEdgesAlongShortestPaths(m, loops, mode, result, added, {}, {}, {}, {}, reporter));
    EXPECT_EQ(reporter->ended, 0u);
    EXPECT_EQ(m->numArrays(), before);
  }
  // The caller's arrays are used and left in place; a bad identity fails at once.
  const ArrayContainer::ArrayID dist = makePointArray(*m, ArrayMemBase::Float);
  const ArrayContainer::ArrayID pred = makePointArray(*m, ArrayMemBase::UnsignedId);
  result.clear();
  // Since added is appended to, it has to be empty here for the check below to prove that this
  // very call found a path.
  added.clear();
  EXPECT_TRUE(tools::connectEdgesAlongShortestPaths(m, loops, tools::EdgeLength, result, added, {}, {}, dist,
                                                    pred, nullptr));
  EXPECT_FALSE(added.empty());
  unsigned reached = 0;
  // Points reached by a search hold a distance below FLT_MAX. Finding some shows that the
  // distances were written to the caller's array and not to a private one.
  for (unsigned p = 0; p < m->pointSlots(); ++p) reached += pointFloat(*m, dist, p) < FLT_MAX;
  EXPECT_GT(reached, 0u);
  // Here the id array is passed where the float distances belong, and the mismatch has to be
  // refused.
  EXPECT_FALSE(tools::connectEdgesAlongShortestPaths(m, loops, tools::EdgeLength, result, added, {}, {}, pred,
                                                     pred, nullptr));
}

// The joining as described, on the named-array search with full resets, for comparison.
void literalConnect(std::shared_ptr<RawMesh> m, const std::vector<unsigned>& edges,
                    tools::EdgeWeightFunction mode, std::vector<unsigned>& result,
                    std::vector<unsigned>& added) {
  const ArrayContainer::ArrayID dist = makePointArray(*m, ArrayMemBase::Float);
  const ArrayContainer::ArrayID pred = makePointArray(*m, ArrayMemBase::UnsignedId);
  result.clear();
  tools::extendWithNeighbors(m, edges, result);
  const BitField allowed = allEdges(*m);
  // Each round joins strings to their nearest partner. If every string finds one, the count at
  // least halves: 17 strings become at most 8, 4, 2 and 1, so ten rounds are ample. Strings
  // without a path leave the loop running to its limit without adding anything.
  for (int iteration = 0; iteration < 10; ++iteration) {
    std::vector<std::vector<unsigned>> strings;
    tools::computeConnectedEdgeStrings(m, result, strings);
    if (strings.size() == 1) break;
    // For each string the nearest connection so far, as distance and path. FLT_MAX with an empty
    // path means none was found, and an empty path adds nothing below.
    std::vector<std::pair<float, std::vector<unsigned>>> best(strings.size(), {FLT_MAX, {}});
    // Searches go only from a string to later ones, as each pair is recorded for both of its
    // members. Writing i + 1 < size instead of i < size - 1 keeps an empty list from wrapping
    // around.
    for (std::size_t i = 0; i + 1 < strings.size(); ++i) {
      BitField marks(m->pointSlots());
      std::set<unsigned> sources, targets;
      for (unsigned f : strings[i]) {
        // The two ends of a string edge name each other as predecessor; a point on several edges
        // keeps the last value written. The marks of these points tell the trace where it has
        // arrived at this string.
        setPointId(*m, pred, m->edgeStart(f), m->edgeEnd(f));
        setPointId(*m, pred, m->edgeEnd(f), m->edgeStart(f));
        sources.insert(m->edgeStart(f));
        sources.insert(m->edgeEnd(f));
        marks.set(m->edgeStart(f));
        marks.set(m->edgeEnd(f));
      }
      // One search serves all later strings, so their points go into a single target set.
      for (std::size_t j = i + 1; j < strings.size(); ++j)
        for (unsigned f : strings[j]) {
          targets.insert(m->edgeStart(f));
          targets.insert(m->edgeEnd(f));
        }
      // ASSERT_TRUE returns from the enclosing function on failure, which is allowed only in a
      // function returning void; the results therefore leave through reference parameters.
      ASSERT_TRUE(
          tools::computeShortestPaths(m, sources, targets, mode, dist, pred, {}, allowed, {}, nullptr));
      for (std::size_t j = i + 1; j < strings.size(); ++j) {
        // Finds the point of string j nearest to string i. The strict comparison lets the first of
        // several equally near points win, and that choice decides which path is traced.
        unsigned k = kInvalidId;
        float kd = FLT_MAX;
        for (unsigned f : strings[j])
          for (unsigned p : {m->edgeStart(f), m->edgeEnd(f)})
            if (pointFloat(*m, dist, p) < kd) {
              kd = pointFloat(*m, dist, p);
              k = p;
            }
        // No point of string j was reached, so there is no path to trace.
        if (k == kInvalidId) continue;
        std::vector<unsigned> path;
        tools::tracePathToTargets(m, k, path, marks, pred, allowed);
        // With distances 3 for strings 0-1, 2 for 0-2 and 4 for 1-2, strings 0 and 2 both keep the
        // path 0-2 and string 1 keeps 0-1. The path 0-2 is then listed twice, and
        // extendWithNeighbors drops the repetition.
        if (kd < best[i].first) best[i] = {kd, path};
        if (kd < best[j].first) best[j] = {kd, path};
      }
    }
    std::vector<unsigned> connections;
    for (const auto& b : best) connections.insert(connections.end(), b.second.begin(), b.second.end());
    const std::size_t before = result.size();
    tools::extendWithNeighbors(m, connections, result);
    // Only the tail that this round appended goes to added, twins included.
    added.insert(added.end(), result.begin() + long(before), result.end());
  }
  m->deleteArray(dist);
  m->deleteArray(pred);
}

TEST(ConnectEdges, SameJoinsAsTheDescribedIterations) {
  // Many holes, so that the searches stop early in every way they can.
  std::mt19937 rng(4);
  for (int round = 0; round < 16; ++round) {
    const unsigned n = round < 8 ? 14 : 24;
    // With n = 14 the corners run from 1 to 11 and a hole reaches cell 12 at most, so the outer
    // row of cells stays whole. Holes may touch or overlap, which varies the number of strings.
    std::uniform_int_distribution<unsigned> cell(0, n - 4);
    std::vector<std::pair<unsigned, unsigned>> holes;
    for (unsigned h = 0; h < (round < 8 ? 5u : 16u); ++h) holes.emplace_back(1 + cell(rng), 1 + cell(rng));
    auto m = gridWithHoles(n, holes);
    // Lift the sheet so that dihedral weights differ from lengths.
    for (unsigned p = 0; p < m->pointSlots(); ++p) {
      Vec3f q = m->point(p);
      q.z = 0.3f * std::sin(0.9f * q.x) * std::cos(0.7f * q.y);
      m->setPoint(p, q);
    }
    const std::vector<unsigned> edges = allBoundaryEdges(m);
    // The modes alternate, so both mesh sizes are tried with both weights.
    const auto mode = round % 2 ? tools::DihedralWeight : tools::EdgeLength;
    std::vector<unsigned> result, added, expectedResult, expectedAdded;
    literalConnect(m, edges, mode, expectedResult, expectedAdded);
    ASSERT_TRUE(
        tools::connectEdgesAlongShortestPaths(m, edges, mode, result, added, {}, {}, {}, {}, nullptr));
    // The vectors are compared with their order, so ties between equally short paths have to be
    // settled the same way too.
    EXPECT_EQ(result, expectedResult) << "round " << round;
    EXPECT_EQ(added, expectedAdded) << "round " << round;
    EXPECT_EQ(numStrings(m, result), 1u);
  }
}

TEST(ConnectEdges, BoundariesAndCutsBecomeOneSet) {
  auto m = gridWithHoles(12, {{2, 2}, {7, 3}, {4, 8}});
  // The cut is a single interior half-edge that touches neither the border nor a hole. With the
  // outer border and three holes this makes five strings to be joined into one.
  const std::vector<unsigned> cut{m->findEdge(gridId(12, 10, 10), gridId(12, 11, 10))};
  std::vector<unsigned> result;
  tools::connectBoundariesAndCutEdges(m, cut, result);
  EXPECT_EQ(numStrings(m, result), 1u);
  const std::set<unsigned> all(result.begin(), result.end());
  for (unsigned h : allBoundaryEdges(m)) EXPECT_TRUE(all.count(h));
  EXPECT_TRUE(all.count(cut[0]));
}

}  // namespace
