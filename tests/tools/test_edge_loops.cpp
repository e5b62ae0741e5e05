// Edge loops along the straightest continuations, and the open ends of edge sets.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "graph_test_meshes.h"
#include "orbuv/tools/EdgeLoops.h"
#include "tools/EdgeLoopSteps.h"

using namespace graph_test;
namespace tools = orbRawMeshTools;

namespace {

// The points a set of half-edges touches.
std::set<unsigned> pointsOf(const IRawMesh& m, const std::vector<unsigned>& edges) {
  std::set<unsigned> points;
  for (unsigned h : edges) {
    points.insert(m.edgeStart(h));
    points.insert(m.edgeEnd(h));
  }
  return points;
}

// Both half-edges of every edge of the straight grid line from (i0, j0) in steps of (di, dj), n edges.
std::set<unsigned> gridLine(const IRawMesh& m, unsigned nx, unsigned i0, unsigned j0, int di, int dj,
                            unsigned n) {
  std::set<unsigned> line;
  // The signed steps are converted to unsigned in these sums, and modular arithmetic still lands
  // on the right point, so a line may also run in a negative direction as long as its points stay
  // on the grid.
  for (unsigned k = 0; k < n; ++k) {
    const unsigned a = gridId(nx, i0 + k * di, j0 + k * dj),
                   b = gridId(nx, i0 + (k + 1) * di, j0 + (k + 1) * dj);
    // A border edge has only one half-edge and findEdge gives kInvalidId for the other direction.
    // Skipping that id lets the same helper describe interior lines, with two half-edges per edge,
    // and border lines with one.
    for (unsigned h : {m.findEdge(a, b), m.findEdge(b, a)})
      if (h != kInvalidId) line.insert(h);
  }
  return line;
}

TEST(EdgeLoop, RunsStraightAcrossTheGridBothWaysToTheBorder) {
  auto m = grid(10, 10);
  struct Case {
    const char* name;
    unsigned from, to;
    std::set<unsigned> expected;
  };
  // The first three lines are interior, so each expects 10 edges times 2 = 20 half-edges; the
  // border line expects just 10. The diagonal case relies on the grid splitting its cells from (i,
  // j) to (i + 1, j + 1), since otherwise its start edge would not exist.
  const Case cases[] = {
      {"row", gridId(10, 4, 5), gridId(10, 5, 5), gridLine(*m, 10, 0, 5, 1, 0, 10)},
      {"column", gridId(10, 3, 6), gridId(10, 3, 7), gridLine(*m, 10, 3, 0, 0, 1, 10)},
      {"diagonal", gridId(10, 4, 4), gridId(10, 5, 5), gridLine(*m, 10, 0, 0, 1, 1, 10)},
      {"border", gridId(10, 4, 0), gridId(10, 5, 0), gridLine(*m, 10, 0, 0, 1, 0, 10)},
  };
  for (const Case& c : cases) {
    std::vector<unsigned> loop;
    // The empty list means no restriction, and the final false asks for growth in both directions.
    // On this grid the closest direction to a straight continuation is 45 degrees off, about 0.785
    // radians, so a tolerance of 0.1 admits the straight one alone.
    tools::computeEdgeLoop(m, m->findEdge(c.from, c.to), 0.1f, loop, {}, false);
    EXPECT_EQ(std::set<unsigned>(loop.begin(), loop.end()), c.expected) << c.name;
    // Comparing sets hides repeated entries, so the size is checked as well.
    EXPECT_EQ(loop.size(), c.expected.size()) << c.name << ": each edge once";
    // One way: the start edge and the part beyond its start point.
    std::vector<unsigned> oneWay;
    tools::computeEdgeLoop(m, m->findEdge(c.from, c.to), 0.1f, oneWay, {}, true);
    EXPECT_LT(oneWay.size(), loop.size()) << c.name;
    // The projection on the start edge tells the two sides apart. For the row, dir is (1, 0, 0)
    // and the limit is 1: the point at x = 0 gives -4 and passes, while one at x = 6 would give 2
    // and fail.
    const Vec3f dir = m->point(c.to) - m->point(c.from);
    for (unsigned p : pointsOf(*m, oneWay))
      EXPECT_LE((m->point(p) - m->point(c.from)).dot(dir), dir.dot(dir)) << c.name;
  }
}

TEST(EdgeLoop, ClosesOnItselfAroundARing) {
  // A flat annulus of 24 cells around: a ring edge turns by 15 degrees at every step.
  std::vector<Vec3f> pts;
  const unsigned k = 4, n = 24;
  for (unsigned i = 0; i <= k; ++i)
    for (unsigned j = 0; j < n; ++j) {
      // The angle stops one step short of the full circle, so no column of points is duplicated
      // where the ring closes.
      const float r = 3.0f + float(i), a = 6.2831853f * float(j) / float(n);
      pts.emplace_back(r * std::cos(a), r * std::sin(a), 0.0f);
    }
  std::vector<Vec3u> tris;
  for (unsigned i = 0; i < k; ++i)
    for (unsigned j = 0; j < n; ++j) {
      // The modulo joins the last column to the first: for j = 23, c and d use column 0. Without
      // it the annulus would have a gap and the loop two ends.
      const unsigned a = i * n + j, b = (i + 1) * n + j, c = (i + 1) * n + (j + 1) % n,
                     d = i * n + (j + 1) % n;
      tris.push_back({a, b, c});
      tris.push_back({a, c, d});
    }
  auto m = makeMesh(pts, tris);
  // Ring 2 lies between the inner ring 0 and the outer ring 4, so its 24 edges have two half-edges
  // each, which gives the 48 expected below.
  const unsigned ring = 2;
  std::vector<unsigned> loop;
  // A turn of 15 degrees is about 0.262 radians, so 0.3 lets the loop follow the ring and the 0.2
  // used further down does not.
  tools::computeEdgeLoop(m, m->findEdge(ring * n + 5, ring * n + 6), 0.3f, loop, {}, false);
  ASSERT_EQ(loop.size(), 2 * n);
  // Points are numbered ring * n + j, so dividing by n recovers the ring: point 53 gives 53 / 24 =
  // 2.
  for (unsigned p : pointsOf(*m, loop)) EXPECT_EQ(p / n, ring);
  // Too tight a bound for the ring's turns: only the start edge.
  std::vector<unsigned> tight;
  tools::computeEdgeLoop(m, m->findEdge(ring * n + 5, ring * n + 6), 0.2f, tight, {}, false);
  EXPECT_EQ(tight.size(), 2u);
}

TEST(EdgeLoop, DeviationBelowTheFloatGapOfPiAppendsNothing) {
  auto m = grid(4, 4);
  const unsigned start = m->findEdge(gridId(4, 1, 2), gridId(4, 2, 2));
  // The float nearest to pi lies about 8.7e-8 above pi itself. Both tolerances here are smaller
  // than that gap, while the 1e-7 tried afterwards is larger, so even a perfectly straight
  // continuation is accepted only there.
  for (float deviation : {0.0f, 8e-8f}) {
    // The entry 7 is there to show that the call neither appends to the list nor clears it.
    std::vector<unsigned> loop{7};
    tools::computeEdgeLoop(m, start, deviation, loop, {}, false);
    EXPECT_EQ(loop, (std::vector<unsigned>{7})) << deviation;
  }
  std::vector<unsigned> loop;
  tools::computeEdgeLoop(m, start, 1e-7f, loop, {}, false);
  EXPECT_FALSE(loop.empty());
}

TEST(EdgeLoop, RestrictionAndTakenEdges) {
  auto m = grid(8, 8);
  const unsigned start = m->findEdge(gridId(8, 3, 4), gridId(8, 4, 4));
  // No listed candidate: only the start edge.
  std::vector<unsigned> loop;
  // The listed edge is on the bottom row, far from the start, so the list is not empty yet admits
  // no continuation. An empty list would instead lift the restriction.
  tools::computeEdgeLoop(m, start, 0.1f, loop, {m->findEdge(gridId(8, 0, 0), gridId(8, 1, 0))}, false);
  EXPECT_EQ(std::set<unsigned>(loop.begin(), loop.end()), (std::set<unsigned>{start, m->neighbor(start)}));
  // Listing the row lets the loop run as without a restriction.
  const std::set<unsigned> row = gridLine(*m, 8, 0, 4, 1, 0, 8);
  std::vector<unsigned> restricted;
  tools::computeEdgeLoop(m, start, 0.1f, restricted, std::vector<unsigned>(row.begin(), row.end()), false);
  EXPECT_EQ(std::set<unsigned>(restricted.begin(), restricted.end()), row);
  // An edge already in the loop stops it there.
  std::vector<unsigned> stopped{m->findEdge(gridId(8, 6, 4), gridId(8, 7, 4))};
  tools::computeEdgeLoop(m, start, 0.1f, stopped, {}, false);
  // The limit is 7 rather than 6 because the edge placed in the list beforehand ends at x = 7
  // itself.
  for (unsigned p : pointsOf(*m, stopped)) EXPECT_LE(m->point(p).x, 7.0f);
  EXPECT_EQ(pointsOf(*m, stopped).count(gridId(8, 8, 4)), 0u);
}

TEST(EdgeLoop, NonManifoldStartWithoutAReverseHalfEdgeEndsThePass) {
  // A fin on the bottom border edge (6, 0)-(7, 0) running the same way: that edge has no half-edge
  // from (7, 0) to (6, 0).
  auto base = grid(10, 3);
  std::vector<Vec3f> pts;
  for (unsigned p = 0; p < base->pointSlots(); ++p) pts.push_back(base->point(p));
  pts.emplace_back(6.5f, 0.0f, 1.0f);
  std::vector<Vec3u> tris;
  for (unsigned t = 0; t < base->triangleSlots(); ++t) tris.push_back(base->triangle(t));
  // The tip was added last, hence the index. The fin names its base points in the same order as
  // the grid triangle does, which makes two half-edges run from (6, 0) to (7, 0) and none back.
  tris.push_back({gridId(10, 6, 0), gridId(10, 7, 0), unsigned(pts.size() - 1)});
  auto m = makeMesh(pts, tris);
  const unsigned start = m->findEdge(gridId(10, 6, 0), gridId(10, 7, 0));
  // These two checks pin down the setup; if the mesh builder treated the fin differently, the
  // empty loop below would prove nothing.
  ASSERT_TRUE(m->nonmanifoldEdge(start));
  ASSERT_EQ(m->findEdge(gridId(10, 7, 0), gridId(10, 6, 0)), kInvalidId);
  std::vector<unsigned> loop;
  tools::computeEdgeLoop(m, start, 0.1f, loop, {}, false);
  EXPECT_TRUE(loop.empty()) << "a non-manifold edge is never appended";
  // A loop along the border stops before the fin.
  std::vector<unsigned> border;
  tools::computeEdgeLoop(m, m->findEdge(gridId(10, 2, 0), gridId(10, 3, 0)), 0.1f, border, {}, false);
  // An empty result would pass the checks in the loop below without testing anything.
  ASSERT_FALSE(border.empty());
  for (unsigned h : border) {
    EXPECT_FALSE(m->nonmanifoldEdge(h));
    // Border half-edges run towards larger x here, so the end point is the farther one: the last
    // edge allowed is (5, 0)-(6, 0), and the fin edge would give 7.
    EXPECT_LE(m->point(m->edgeEnd(h)).x, 6.0f);
  }
}

TEST(StraightestNextEdge, TurnOfPiForTheStraightContinuation) {
  auto m = grid(4, 4);
  const unsigned z = gridId(4, 2, 2);
  // The half-edge starts at z and points back to where the path came from. The turn is the angle
  // between it and the candidate leaving z, so going straight on gives pi and not 0.
  const unsigned back = m->findEdge(z, gridId(4, 1, 2));
  unsigned next = kInvalidId;
  const float turn = tools::findStraightestNextEdge(m, back, &next, {}, {}, false);
  EXPECT_NEAR(turn, 3.14159265f, 1e-5f);
  ASSERT_NE(next, kInvalidId);
  EXPECT_EQ(m->edgeEnd(next), gridId(4, 3, 2));
  // Restricted to the half-edge up: a quarter turn.
  next = kInvalidId;
  const unsigned up = m->findEdge(z, gridId(4, 2, 3));
  EXPECT_NEAR(tools::findStraightestNextEdge(m, back, &next, {up}, {}, false), 3.14159265f / 2.0f, 1e-5f);
  EXPECT_EQ(next, up);
  next = kInvalidId;
  // A 4 x 4 grid has 32 triangles and thus 96 half-edges, so 12345 matches no candidate. The
  // result is then 0 and next keeps the value it was given.
  EXPECT_EQ(tools::findStraightestNextEdge(m, back, &next, {12345u}, {}, false), 0.0f);
  EXPECT_EQ(next, kInvalidId);
}

// ---- open ends --------------------------------------------------------------------------------------

TEST(TerminatingEdges, OpenEndsOfEdgeSets) {
  auto m = grid(6, 6);
  const unsigned a = gridId(6, 2, 3), b = gridId(6, 3, 3), c = gridId(6, 4, 3);
  std::set<unsigned> single;
  tools::determineEdgeSetTerminatingEdges(m, {m->findEdge(a, b), m->findEdge(b, a)}, single);
  // Each expected half-edge starts at an open end: a->b at a and b->a at b.
  EXPECT_EQ(single, (std::set<unsigned>{m->findEdge(a, b), m->findEdge(b, a)}));

  std::set<unsigned> polyline;
  tools::determineEdgeSetTerminatingEdges(
      m, {m->findEdge(a, b), m->findEdge(b, a), m->findEdge(b, c), m->findEdge(c, b)}, polyline);
  // Point b is shared by both edges and so is not open, which leaves the half-edges starting at a
  // and at c.
  EXPECT_EQ(polyline, (std::set<unsigned>{m->findEdge(a, b), m->findEdge(c, b)}));

  // A closed loop around one cell.
  const unsigned d = gridId(6, 3, 4), e = gridId(6, 2, 4);
  std::set<unsigned> closed;
  tools::determineEdgeSetTerminatingEdges(
      m, {m->findEdge(a, b), m->findEdge(b, d), m->findEdge(d, e), m->findEdge(e, a)}, closed);
  // Listing one direction is enough here, since every half-edge starts where another listed one
  // ends.
  EXPECT_TRUE(closed.empty());
}

TEST(TerminatingEdges, InTheUVLayoutASeamOpensTheSet) {
  // A strip of 2 cells whose two cells have texture coordinates of their own: the middle point of the
  // bottom row is one point but two texture coordinates.
  auto m = grid(2, 1);
  // Triangles 0 and 1 give t / 2 = 0 and triangles 2 and 3 give 1, so corners share a coordinate
  // only within the same cell, and b gets the two keys (b, 0) and (b, 1).
  orb::test::setTexCoordsByKey(
      *m, 0, [&](unsigned t, unsigned c) { return std::make_pair(m->triangle(t)[c], t / 2); });
  const unsigned a = gridId(2, 0, 0), b = gridId(2, 1, 0), c = gridId(2, 2, 0);
  const std::vector<unsigned> edges{m->findEdge(a, b), m->findEdge(b, c)};
  std::set<unsigned> byPoints, byUVs;
  tools::determineEdgeSetTerminatingEdges(m, edges, byPoints);
  tools::determineEdgeSetTerminatingUVEdges(m, edges, byUVs, 0);
  // Point c is an end of the set too, but no listed half-edge starts there, so it contributes
  // nothing.
  EXPECT_EQ(byPoints, (std::set<unsigned>{m->findEdge(a, b)}));
  EXPECT_EQ(byUVs, (std::set<unsigned>{m->findEdge(a, b), m->findEdge(b, c)}));
  std::set<unsigned> none;
  // Unit 3 was given no coordinates; the call must leave the result empty for it, and likewise for
  // unit 8.
  tools::determineEdgeSetTerminatingUVEdges(m, edges, none, 3);
  tools::determineEdgeSetTerminatingUVEdges(m, edges, none, 8);
  EXPECT_TRUE(none.empty());
}

// ---- loops from sets --------------------------------------------------------------------------------

TEST(EdgeLoops, AnOpenSetGrowsAtBothEndsAClosedOneNot) {
  auto m = grid(10, 10);
  const std::set<unsigned> piece = gridLine(*m, 10, 3, 5, 1, 0, 3);
  const std::vector<unsigned> starts{m->findEdge(gridId(10, 3, 5), gridId(10, 4, 5)),
                                     m->findEdge(gridId(10, 4, 5), gridId(10, 5, 5)),
                                     m->findEdge(gridId(10, 5, 5), gridId(10, 6, 5))};
  // The 99 must be gone afterwards: unlike computeEdgeLoop, which appends, this call replaces what
  // the list held.
  std::vector<unsigned> out{99};
  tools::computeEdgeLoops(m, starts, 0.1f, out, {});
  EXPECT_EQ(std::set<unsigned>(out.begin(), out.begin() + 6), piece) << "the starts with their twins first";
  // The piece spans x = 3 to 6, which leaves three edges to grow on the left and four on the
  // right, or 6 and 8 half-edges.
  EXPECT_EQ(std::set<unsigned>(out.begin(), out.end()), gridLine(*m, 10, 0, 5, 1, 0, 10));
  // Each loop starts with its terminating edge again: 6 + (2 + 6) + (2 + 8).
  EXPECT_EQ(out.size(), 24u);

  const unsigned a = gridId(10, 2, 2), b = gridId(10, 3, 2), c = gridId(10, 3, 3), d = gridId(10, 2, 3);
  const std::vector<unsigned> square{m->findEdge(a, b), m->findEdge(b, c), m->findEdge(c, d),
                                     m->findEdge(d, a)};
  std::vector<unsigned> closed;
  tools::computeEdgeLoops(m, square, 0.1f, closed, {});
  // A closed set has no terminating edge to grow from, so only its 4 edges times 2 half-edges
  // remain.
  EXPECT_EQ(closed.size(), 8u) << "the square with its twins, nothing grown";
}

}  // namespace
