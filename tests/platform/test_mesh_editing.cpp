/*
 * Checks mesh editing: welding points, filling holes, splitting triangles and flipping edges. Each
 * test builds a small or random mesh, edits it, and compares the result with hand-counted values
 * or with a slow independent computation, such as the pairwise weld or the topology oracle.
 * Half-edges are numbered 3 * t + k for corner k of triangle t, and many loops rely on this.
 * Expected values that depend on the unedited mesh are gathered before the edit, because the edit
 * renumbers corners and invalidates points. Random meshes use fixed seeds, and size assertions
 * stop a test whose data would exercise too little.
 */
#include <gtest/gtest.h>
#include <polykit/RawMesh.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "test_mesh_oracle.h"

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::geometry::Vec2f;
using orb::geometry::Vec3f;
using orb::geometry::Vec3u;

namespace {

using orb::test::makeGrid;

// The octahedron: closed, every edge regular.
void makeOctahedron(RawMesh& m) {
  // Points 0 and 1, 2 and 3, 4 and 5 are opposite ends of the x, y and z axes. The body is centred
  // on the origin, which lets a later test use a triangle's centroid as its outward direction.
  const float p[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (auto& v : p) m.addPoint(Vec3f(v[0], v[1], v[2]));
  // Triangles 0 to 3 share the top point 4 and triangles 4 to 7 the bottom point 5, so removing
  // the first four opens the top half. The winding faces outwards: for (0, 2, 4) the cross product
  // of its edges is (1, 1, 1).
  const unsigned t[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                            {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (auto& f : t) m.addTriangle(f[0], f[1], f[2]);
}

// ---- mergePoints ------------------------------------------------------------------------------

// Welding by the documented rule, pairwise: each point joins the lowest earlier kept point within tol.
std::vector<unsigned> bruteForceWeld(const IRawMesh& m, float tol) {
  // Indexed by point slot. A kept point maps to itself, so target[p] != p marks a point that the
  // weld should remove.
  std::vector<unsigned> target(m.pointSlots());
  std::vector<unsigned> kept;
  for (unsigned p : m.points()) {
    target[p] = p;
    const Vec3f& a = m.point(p);
    // Only kept points can attract others, so welding does not chain. With tol 0.03 and points at
    // x = 0, 0.02 and 0.04, the second joins the first, but the third stays: it is 0.04 from the
    // first, and the second is no longer a candidate. Stopping at the first hit gives the earliest
    // kept point.
    for (unsigned q : kept) {
      const Vec3f& b = m.point(q);
      const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
      // Squares are taken in double so that huge float coordinates do not overflow, and the limit
      // itself counts as within reach, so tol 0 still welds equal positions. A NaN makes the
      // comparison false and leaves the point unwelded.
      if (dx * dx + dy * dy + dz * dz <= double(tol) * tol) {
        target[p] = q;
        break;
      }
    }
    if (target[p] == p) kept.push_back(p);
  }
  return target;
}

TEST(MeshMergePoints, MatchesPairwiseWeldOnClusteredPoints) {
  std::mt19937 rng(7);
  // Two copies of one centre can differ by almost 0.04 on each axis, more than the tolerance of
  // 0.03 used below. Clusters therefore weld partly, which makes the choice of target matter.
  std::uniform_real_distribution<float> u(0.0f, 4.0f), jitter(-0.02f, 0.02f);
  RawMesh m(3);
  std::vector<Vec3f> centres;
  for (int i = 0; i < 300; ++i) centres.push_back(Vec3f(u(rng), u(rng), u(rng)));
  for (int i = 0; i < 1500; ++i) {
    Vec3f c = centres[rng() % centres.size()];
    m.addPoint(Vec3f(c.x + jitter(rng), c.y + jitter(rng), c.z + jitter(rng)));
  }
  for (int i = 0; i < 1000; ++i) m.addTriangle(rng() % 1500, rng() % 1500, rng() % 1500);
  m.buildNeighborInfo(true, true);
  const float tol = 0.03f;
  const std::vector<unsigned> target = bruteForceWeld(m, tol);
  // The merge rewrites corners in place, so the old triples must be copied first; the check below
  // maps them through target.
  std::vector<Vec3u> before;
  for (unsigned t = 0; t < m.triangleSlots(); ++t) before.push_back(m.triangle(t));
  unsigned expectedRemoved = 0;
  for (unsigned p = 0; p < target.size(); ++p) expectedRemoved += target[p] != p;
  // Guards against a vacuous pass: with few or no welds the comparisons below would prove little.
  ASSERT_GT(expectedRemoved, 100u);

  EXPECT_EQ(m.mergePoints(tol, 1, false, false, 0.f, kInvalidId, true, false), expectedRemoved);
  EXPECT_EQ(m.numPoints(), 1500u - expectedRemoved);
  EXPECT_EQ(m.numTriangles(), 1000u);  // mode 1 removes no triangle
  for (unsigned t = 0; t < before.size(); ++t)
    EXPECT_EQ(m.triangle(t), Vec3u(target[before[t].x], target[before[t].y], target[before[t].z]));
  for (unsigned p = 0; p < target.size(); ++p) EXPECT_EQ(m.isValidPoint(p), target[p] == p);
  orb::test::expectTopologyConsistent(m, true);
}

// Many points with a tolerance well below their spacing, half of the near copies within reach: the
// expected weld comes from a sweep along x, not from any grid.
TEST(MeshMergePoints, MatchesSweepWeldOnManyPoints) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f), dir(-1.0f, 1.0f);
  RawMesh m(3);
  const float tol = 2.3e-4f;
  for (int i = 0; i < 30000; ++i) {
    const Vec3f p(u(rng), u(rng), u(rng));
    m.addPoint(p);
    if (i % 3 == 0) {
      Vec3f d(dir(rng), dir(rng), dir(rng));
      d.normalize();
      // The copy lies at a distance between 0 and 2 * tol in a random direction, so about half of
      // the 10000 copies fall within tol. That is roughly 5000 welds, well above the 3000 demanded
      // below.
      m.addPoint(p + d * (2.0f * tol * u(rng)));
    }
  }
  // Sweep: points sorted by x, candidates within tol on x.
  std::vector<unsigned> byX;
  for (unsigned p : m.points()) byX.push_back(p);
  std::sort(byX.begin(), byX.end(), [&](unsigned a, unsigned b) { return m.point(a).x < m.point(b).x; });
  std::vector<unsigned> target(m.pointSlots());
  std::vector<char> kept(m.pointSlots(), 0);
  unsigned expected = 0;
  // Points are visited in ascending id, so kept is already settled for each lower id when p looks
  // for its target. Visiting them in x order would break the lowest-id rule.
  for (unsigned p : m.points()) {
    const Vec3f a = m.point(p);
    auto lo = std::lower_bound(byX.begin(), byX.end(), a.x - tol,
                               [&](unsigned q, float x) { return m.point(q).x < x; });
    unsigned best = kInvalidId;
    for (auto it = lo; it != byX.end() && m.point(*it).x <= a.x + tol; ++it) {
      const unsigned q = *it;
      // The sweep meets candidates in x order, not id order, so it can't stop at the first hit. It
      // goes through the whole window and narrows best to the lowest kept id below p.
      if (q >= p || !kept[q] || q >= best) continue;
      const Vec3f b = m.point(q);
      const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
      if (dx * dx + dy * dy + dz * dz <= double(tol) * tol) best = q;
    }
    target[p] = best == kInvalidId ? p : best;
    kept[p] = best == kInvalidId;
    expected += best != kInvalidId;
  }
  ASSERT_GT(expected, 3000u);
  // The triangles only witness the renumbering, so their shape is irrelevant. Unlike the other
  // large weld tests, this one never calls buildNeighborInfo, so the merge is also exercised
  // without that step.
  for (unsigned i = 0; i + 2 < m.pointSlots(); i += 3) m.addTriangle(i, i + 1, i + 2);
  std::vector<Vec3u> before;
  for (unsigned t = 0; t < m.triangleSlots(); ++t) before.push_back(m.triangle(t));
  EXPECT_EQ(m.mergePoints(tol, 1, false, false, 0.f, kInvalidId, true, false), expected);
  for (unsigned p = 0; p < target.size(); ++p) ASSERT_EQ(m.isValidPoint(p), target[p] == p) << p;
  for (unsigned t = 0; t < before.size(); ++t)
    ASSERT_EQ(m.triangle(t), Vec3u(target[before[t].x], target[before[t].y], target[before[t].z]));
}

TEST(MeshMergePoints, Mode7RemovesDegenerateAndDuplicateTriangles) {
  RawMesh m(3);
  // Two copies of a square's triangles (the second on duplicated points) plus a sliver.
  for (int copy = 0; copy < 2; ++copy) {
    m.addPoint(Vec3f(0, 0, 0));
    m.addPoint(Vec3f(1, 0, 0));
    m.addPoint(Vec3f(1, 1, 0));
    m.addPoint(Vec3f(0, 1, 0));
  }
  // Floats just above 1 are about 1.2e-7 apart, so 1.0f + 1e-8f rounds to 1.0f and point 8 has the
  // very position of point 2.
  m.addPoint(Vec3f(1.0f, 1.0f + 1e-8f, 0));  // 8, welds to 2
  m.addTriangle(0, 1, 2);                    // 0 stays
  m.addTriangle(0, 2, 3);                    // 1 stays
  m.addTriangle(4, 5, 6);                    // 2 duplicate of 0
  m.addTriangle(7, 6, 4);                    // 3 duplicate of 1, opposite orientation
  m.addTriangle(1, 2, 8);                    // 4 degenerate after the weld
  m.buildNeighborInfo(true, true);
  // Points 4 to 7 weld to 0 to 3 and point 8 to 2, which makes five. Triangle 3 becomes (3, 2, 0),
  // the same point set as triangle 1, and triangle 4 becomes (1, 2, 2).
  EXPECT_EQ(m.mergePoints(1e-6f, 7, false, false, 0.f, kInvalidId, true, false), 5u);
  std::vector<unsigned> tris;
  for (unsigned t : m.triangles()) tris.push_back(t);
  EXPECT_EQ(tris, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(m.numPoints(), 4u);
  orb::test::expectTopologyConsistent(m, true);
  // The diagonal pairs up only if the duplicates are gone from the neighbour data too; with them,
  // four half-edges would share the edge 0-2 and it would be non-manifold.
  EXPECT_TRUE(m.regularEdge(m.findEdge(0, 2)));
}

// Many points on a few positions and a fan around one point with repeated triangles: the welds and the
// removed triangles follow the pairwise rule (lowest kept point; lowest id of each point set stays).
TEST(MeshMergePoints, CoincidentPointsAndFanDuplicatesFollowThePairwiseRule) {
  for (const float tol : {0.0f, 1e-3f}) {
    SCOPED_TRACE(tol);
    RawMesh m(3);
    const Vec3f spots[3] = {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)};
    // As 7 leaves remainder 1 when divided by 3, point i lands on spot i % 3. Points 0, 1 and 2
    // are thus the kept ones, and the other 1197 weld to them under either tolerance.
    for (unsigned i = 0; i < 1200; ++i) m.addPoint(spots[(i * 7) % 3]);
    const unsigned rim = m.pointSlots();
    // Rim points are 1 apart and far from the three spots, so none of them weld.
    for (unsigned i = 0; i < 300; ++i) m.addPoint(Vec3f(5.0f + float(i), 5.0f, 0.0f));
    std::mt19937 rng(11);
    for (unsigned i = 0; i < 2000; ++i) {
      // With 2000 draws from 300 rim points, pairs repeat, come up in both windings, and sometimes
      // have a equal to b, which gives a degenerate triangle.
      const unsigned a = rim + rng() % 300, b = rim + rng() % 300;
      if (rng() % 2)
        m.addTriangle(0, a, b);
      else
        m.addTriangle(b, a, 0);
    }
    for (unsigned i = 0; i < 200; ++i) m.addTriangle(rng() % 1200, rng() % 1200, rim + rng() % 300);
    const std::vector<unsigned> target = bruteForceWeld(m, tol);
    // Expected triangles after mode 7: renumbered, without repeated ids, first of each point set.
    std::vector<unsigned> expected;
    std::set<std::vector<unsigned>> seen;
    for (unsigned t = 0; t < m.triangleSlots(); ++t) {
      const Vec3u& tr = m.triangle(t);
      std::vector<unsigned> s = {target[tr.x], target[tr.y], target[tr.z]};
      // Sorting makes the key independent of winding and start corner, and puts equal ids side by
      // side, so two comparisons find any repetition. Degenerate triangles are skipped before they
      // enter seen.
      std::sort(s.begin(), s.end());
      if (s[0] == s[1] || s[1] == s[2]) continue;
      if (seen.insert(s).second) expected.push_back(t);
    }
    m.buildNeighborInfo(true, true);
    unsigned welds = 0;
    for (unsigned p = 0; p < target.size(); ++p) welds += target[p] != p;
    EXPECT_EQ(m.mergePoints(tol, 7, false, false, 0.f, kInvalidId, true, false), welds);
    for (unsigned p = 0; p < target.size(); ++p) ASSERT_EQ(m.isValidPoint(p), target[p] == p) << p;
    std::vector<unsigned> tris;
    for (unsigned t : m.triangles()) tris.push_back(t);
    EXPECT_EQ(tris, expected);
    orb::test::expectTopologyConsistent(m, true);
  }
}

TEST(MeshMergePoints, ToleranceEdgeCasesAndBadCoordinates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  RawMesh m(3);
  m.addPoint(Vec3f(0, 0, 0));
  m.addPoint(Vec3f(-0.0f, 0, 0));  // equal position
  m.addPoint(Vec3f(nan, 0, 0));
  m.addPoint(Vec3f(nan, 0, 0));
  m.addPoint(Vec3f(inf, 0, 0));
  m.addPoint(Vec3f(inf, 0, 0));
  m.addPoint(Vec3f(3e38f, 1, 0));
  m.addPoint(Vec3f(3e38f, 1, 0));
  m.addPoint(Vec3f(0.5f, 0, 0));
  // Each case needs the nine unmerged points, so the copies are taken before any merge; m itself
  // serves the last case.
  RawMesh exact(m), nanTol(m), tiny(m);
  // Zero or NaN tolerance: equal finite positions only.
  EXPECT_EQ(exact.mergePoints(0.0f, 1, false, false, 0.f, kInvalidId, true, false), 2u);
  EXPECT_FALSE(exact.isValidPoint(1));
  EXPECT_FALSE(exact.isValidPoint(7));
  // Equal NaN or infinite coordinates do not weld, so the later point of each such pair survives.
  EXPECT_TRUE(exact.isValidPoint(3) && exact.isValidPoint(5));
  EXPECT_EQ(nanTol.mergePoints(nan, 1, false, false, 0.f, kInvalidId, true, false), 2u);
  // A small tolerance with huge coordinates: equal ones still weld, no overflow.
  EXPECT_EQ(tiny.mergePoints(1e-7f, 1, false, false, 0.f, kInvalidId, true, false), 2u);
  // A wide tolerance welds the near points too.
  EXPECT_EQ(m.mergePoints(0.6f, 1, false, false, 0.f, kInvalidId, true, false), 3u);
  // Point 8 is 0.5 from the origin, within 0.6, so it joins point 0 as the third weld.
  EXPECT_FALSE(m.isValidPoint(8));
}

TEST(MeshMergePoints, CancelChangesNothing) {
  RawMesh m(3);
  makeGrid(m, 3);
  m.addPoint(Vec3f(0, 0, 0));
  const RawMesh before(m);
  EXPECT_EQ(m.mergePoints(0.1f, 7, false, false, 0.f, kInvalidId, true, false, [] { return true; }), 0u);
  EXPECT_EQ(m.numPoints(), before.numPoints());
  // The callback lets the first poll pass and cancels at the second, so the merge is stopped after
  // it has begun. A merge that polled just once would finish and return 1.
  int calls = 0;
  auto cancelSecond = [&calls] { return ++calls >= 2; };
  EXPECT_EQ(m.mergePoints(0.1f, 7, false, false, 0.f, kInvalidId, true, false, cancelSecond), 0u);
  EXPECT_EQ(m.numPoints(), before.numPoints());
  // The same mesh then merges normally, which shows that the two cancelled calls left the extra
  // point in place and the mesh usable.
  EXPECT_EQ(m.mergePoints(0.1f, 7, false, false, 0.f, kInvalidId, true, false, [] { return false; }), 1u);
}

// ---- fillSmallHole ----------------------------------------------------------------------------

TEST(MeshFillSmallHole, ClosesAHoleAndKeepsTopology) {
  RawMesh m(3);
  makeOctahedron(m);
  const unsigned s = 0;
  for (unsigned p = 0; p < 6; ++p) m.addTexCoord(Vec2f(float(p), 0.0f), s);
  // Texture coordinate p belongs to point p, so the index triples start out equal to the point
  // triples. The checks at the end can then compare the two directly.
  for (unsigned t : m.triangles()) m.texCoordTriIndices(t, s) = m.triangle(t);
  m.buildNeighborInfo(true, true);
  // Remove the four upper triangles: the hole's border is the equator.
  for (unsigned t = 0; t < 4; ++t) m.removeTriangle(t);
  std::vector<unsigned> border;
  for (unsigned t : m.triangles())
    for (unsigned e : {3 * t, 3 * t + 1, 3 * t + 2})
      if (m.boundaryEdge(e)) border.push_back(e);
  ASSERT_EQ(border.size(), 4u);

  // Refused: an interior edge in the list, a repeated edge, an empty list.
  std::vector<unsigned> withInterior = border;
  withInterior.push_back(m.findEdge(0, 5));
  std::vector<unsigned> out;
  // Starts at 0, a real point id, so that finding kInvalidId after the refusal proves the call
  // wrote it.
  unsigned newPoint = 0;
  EXPECT_FALSE(m.fillSmallHole(withInterior, out, newPoint));
  EXPECT_EQ(newPoint, kInvalidId);
  std::vector<unsigned> repeated = {border[0], border[0]};
  EXPECT_FALSE(m.fillSmallHole(repeated, out, newPoint));
  EXPECT_FALSE(m.fillSmallHole({}, out, newPoint));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(m.numPoints(), 6u);
  EXPECT_EQ(m.numTriangles(), 4u);

  // The earlier content shows that new triangle ids are appended to the list, not written over it:
  // one old entry plus four new triangles gives five.
  out = {42};
  ASSERT_TRUE(m.fillSmallHole(border, out, newPoint));
  EXPECT_EQ(newPoint, 6u);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], 42u);
  EXPECT_EQ(m.numTriangles(), 8u);
  // Closed again: every half-edge regular, and the new point sits at the mean of the border points.
  for (unsigned t : m.triangles())
    for (unsigned e : {3 * t, 3 * t + 1, 3 * t + 2}) EXPECT_TRUE(m.regularEdge(e)) << e;
  EXPECT_NEAR(m.point(newPoint).z, 0.0f, 1e-6f);
  orb::test::expectTopologyConsistent(m, true);
  // Corners on the border reuse the border's texture coordinates; the centre got a new one.
  for (std::size_t i = 1; i < out.size(); ++i) {
    const unsigned t = out[i];
    const Vec3u tr = m.triangle(t);
    const Vec3u tc = m.texCoordTriIndices(t, s);
    EXPECT_EQ(tc.x, tr.x);
    EXPECT_EQ(tc.y, tr.y);
    EXPECT_TRUE(m.isValidTexCoord(tc.z, s));
    // Each new triangle runs along its border edge from x to y and has the centre as its third
    // corner.
    EXPECT_EQ(tr.z, newPoint);
  }
}

// ---- splitTriangles and flipEdge --------------------------------------------------------------

TEST(MeshSplitFlip, SplitThenFlipBuildsTheDualLayout) {
  RawMesh m(3);
  makeOctahedron(m);
  m.buildNeighborInfo(true, true);
  m.createEdgeFeatures();
  m.createChartIdxArray(0);
  // Chart t + 1 is unique to each triangle, so every piece can be traced to its parent after the
  // split.
  for (unsigned t : m.triangles()) m.setChartIdx(t, 0, t + 1);
  const unsigned cut = m.findEdge(0, 2);
  m.setEdgeFeature(cut, IRawMesh::CutEdge);
  std::vector<unsigned> list = {0, 1, 2, 3, 4, 5, 6, 7, 3, 99};  // repeated and unknown ids are skipped
  std::map<unsigned, unsigned> centres;
  m.splitTriangles(list, centres);
  // Ten ids are given, but the second 3 and the unknown 99 yield nothing, leaving eight. Each
  // split turns one triangle into three and adds one point: 8 * 3 = 24 triangles and 6 + 8 = 14
  // points.
  ASSERT_EQ(centres.size(), 8u);
  EXPECT_EQ(m.numTriangles(), 24u);
  EXPECT_EQ(m.numPoints(), 14u);
  orb::test::expectTopologyConsistent(m, true);
  // The outer edge keeps its feature, per-triangle attributes are copied.
  const unsigned cutAfter = m.findEdge(0, 2);
  EXPECT_TRUE(m.checkEdgeFeature(cutAfter, IRawMesh::CutEdge));
  for (unsigned t : m.triangles()) {
    // The split puts the centre in the third corner. Looking it up by value in centres, which maps
    // parent triangle to centre point, gives back the parent id.
    unsigned centre = m.triangle(t).z;
    auto it = std::find_if(centres.begin(), centres.end(), [&](auto& kv) { return kv.second == centre; });
    ASSERT_NE(it, centres.end());
    EXPECT_EQ(m.getChartIdx(t, 0), it->first + 1);
  }

  // Flip every original edge: each then joins the two centres beside it.
  std::set<unsigned> centreSet;
  for (auto& kv : centres) centreSet.insert(kv.second);
  // Half-edges are gathered before any flip, since flips change the back references being walked.
  // Requiring the end id to exceed p takes one of each pair of twins, hence 12. Each split
  // triangle holds just one original edge, so a flip touches no other edge on the list and the
  // stored ids stay good.
  std::vector<unsigned> toFlip;
  for (unsigned p = 0; p < 6; ++p)
    for (unsigned e : m.backRefs(p))
      if (!centreSet.count(m.edgeEnd(e)) && m.edgeEnd(e) > p) toFlip.push_back(e);
  ASSERT_EQ(toFlip.size(), 12u);
  std::sort(toFlip.begin(), toFlip.end());
  for (unsigned e : toFlip) EXPECT_TRUE(m.flipEdge(e, false)) << e;
  orb::test::expectTopologyConsistent(m, true);
  unsigned dualEdges = 0;
  for (unsigned t : m.triangles())
    for (unsigned e : {3 * t, 3 * t + 1, 3 * t + 2})
      if (centreSet.count(m.edgeStart(e)) && centreSet.count(m.edgeEnd(e))) ++dualEdges;
  EXPECT_EQ(dualEdges, 24u);  // 12 dual edges, two half-edges each
  // The flipped diagonals carry no features; the cut moved away with its edge.
  for (unsigned t : m.triangles())
    for (unsigned e : {3 * t, 3 * t + 1, 3 * t + 2}) EXPECT_EQ(m.edgeFeature(e), 0u);
  // Consistent orientation: every triangle still faces outwards.
  for (unsigned t : m.triangles()) {
    const Vec3u tr = m.triangle(t);
    const Vec3f c = (m.point(tr.x) + m.point(tr.y) + m.point(tr.z)) / 3.0f;
    // The octahedron surrounds the origin, so the centroid c points outwards and a positive dot
    // product means the winding survived.
    EXPECT_GT(m.triangleNormal(t, false).dot(c), 0.0f) << t;
  }
}

// A collapsed sliver (0, 1, 1) between two triangles on the edge 0-1: those two stay twins through the
// split, so flipping their edge joins their centres; the sliver keeps its points and gets an unused centre.
TEST(MeshSplitFlip, SplitKeepsTheTwinsBesideACollapsedSliver) {
  RawMesh m(3);
  m.addPoint(Vec3f(0, 0, 0));
  m.addPoint(Vec3f(1, 0, 0));
  m.addPoint(Vec3f(0.5f, 1, 0));
  m.addPoint(Vec3f(0.5f, -1, 0));
  m.addTriangle(0, 1, 2);
  m.addTriangle(1, 0, 3);
  m.addTriangle(0, 1, 1);
  m.buildNeighborInfo(true, true);
  // Half-edge 0 runs 0 to 1 in the first triangle and half-edge 3 runs 1 to 0 in the second. They
  // pair only because degenerate triangles are left out of the pairing; the sliver would add two
  // more half-edges to this edge and make it non-manifold.
  ASSERT_EQ(m.neighbor(0), 3u);
  std::map<unsigned, unsigned> centres;
  m.splitTriangles({0, 1, 2}, centres);
  ASSERT_EQ(centres.size(), 3u);
  orb::test::expectTopologyConsistent(m, true);
  EXPECT_EQ(m.triangle(2), Vec3u(0, 1, 1));
  EXPECT_TRUE(m.isValidPoint(centres[2]));
  EXPECT_TRUE(m.backRefs(centres[2]).empty());
  const unsigned e = m.findEdge(0, 1);
  // The sliver also has a half-edge from 0 to 1, so this makes sure the search returned the one
  // with a twin.
  ASSERT_TRUE(m.regularEdge(e));
  ASSERT_TRUE(m.flipEdge(e, false));
  EXPECT_NE(m.findEdge(centres[0], centres[1]), kInvalidId);
  EXPECT_NE(m.findEdge(centres[1], centres[0]), kInvalidId);
  orb::test::expectTopologyConsistent(m, true);
}

TEST(MeshSplitFlip, FlipRefusals) {
  RawMesh m(3);
  makeGrid(m, 2);
  EXPECT_FALSE(m.flipEdge(0, false));  // no neighbour information
  m.buildNeighborInfo(true, true);
  unsigned boundary = kInvalidId, interior = kInvalidId;
  for (unsigned t : m.triangles())
    for (unsigned e : {3 * t, 3 * t + 1, 3 * t + 2}) {
      if (m.boundaryEdge(e) && boundary == kInvalidId) boundary = e;
      if (m.regularEdge(e) && interior == kInvalidId) interior = e;
    }
  EXPECT_FALSE(m.flipEdge(boundary, false));
  EXPECT_FALSE(m.flipEdge(kInvalidId, false));
  EXPECT_FALSE(m.flipEdge(3 * 1000, false));

  // In a tetrahedron the other diagonal exists already.
  RawMesh tet(3);
  tet.addPoint(Vec3f(0, 0, 0));
  tet.addPoint(Vec3f(1, 0, 0));
  tet.addPoint(Vec3f(0, 1, 0));
  tet.addPoint(Vec3f(0, 0, 1));
  tet.addTriangle(0, 2, 1);
  tet.addTriangle(0, 1, 3);
  tet.addTriangle(1, 2, 3);
  tet.addTriangle(2, 0, 3);
  tet.buildNeighborInfo(true, true);
  // Every two points of a tetrahedron are already joined, so a flip would create a second copy of
  // an existing edge. All 12 half-edges must refuse.
  for (unsigned e = 0; e < 12; ++e) EXPECT_FALSE(tet.flipEdge(e, false)) << e;

  // Geometry check: flipping a diagonal of a planar convex quad is fine, of a concave one not.
  RawMesh quad(3);
  quad.addPoint(Vec3f(0, 0, 0));
  quad.addPoint(Vec3f(1, 0, 0));
  quad.addPoint(Vec3f(0.2f, 0.2f, 0));  // makes 0-1-2-3 concave at 2
  quad.addPoint(Vec3f(0, 1, 0));
  quad.addTriangle(0, 1, 2);
  quad.addTriangle(0, 2, 3);
  quad.buildNeighborInfo(true, true);
  // The new diagonal 1-3 lies on x + y = 1. Points 0 and 2 have sums 0 and 0.4, both on the same
  // side, so one of the new triangles would turn over.
  EXPECT_FALSE(quad.flipEdge(quad.findEdge(2, 0), true));
  // Point 2 now has the sum 2, across the line from point 0, so the flip is allowed. Moving a
  // point leaves the connectivity alone, so the neighbour data needs no rebuild.
  quad.setPoint(2, Vec3f(1, 1, 0));
  EXPECT_TRUE(quad.flipEdge(quad.findEdge(2, 0), true));
  EXPECT_NE(quad.findEdge(1, 3), kInvalidId);
  orb::test::expectTopologyConsistent(quad, true);
}

TEST(MeshSplitFlip, FlipMovesCornerAttributesWithCorners) {
  RawMesh m(3);
  m.addPoint(Vec3f(0, 0, 0));
  m.addPoint(Vec3f(1, 0, 0));
  m.addPoint(Vec3f(1, 1, 0));
  m.addPoint(Vec3f(0, 1, 0));
  m.addTriangle(0, 1, 2);
  m.addTriangle(0, 2, 3);
  for (unsigned p = 0; p < 4; ++p) m.addTexCoord(Vec2f(float(p), 0), 1);
  for (unsigned t : m.triangles()) m.texCoordTriIndices(t, 1) = m.triangle(t);
  m.createEdgeFeatures();
  // The marked edges 1-2 and 2-3 start in different triangles and end up in the same one after the
  // flip, so at least one feature has to follow its edge into another triangle.
  m.setEdgeFeature(m.findEdge(1, 2), 4);
  m.setEdgeFeature(m.findEdge(2, 3), 8);
  m.buildNeighborInfo(true, true);
  ASSERT_TRUE(m.flipEdge(m.findEdge(0, 2), true));
  // Indices equal point ids before the flip, so they must still match corner by corner, whichever
  // way the flip orders the corners.
  for (unsigned t : m.triangles()) EXPECT_EQ(m.texCoordTriIndices(t, 1), m.triangle(t));
  EXPECT_EQ(m.edgeFeature(m.findEdge(1, 2)), 4u);
  EXPECT_EQ(m.edgeFeature(m.findEdge(2, 3)), 8u);
  EXPECT_EQ(m.edgeFeature(m.findEdge(1, 3)), 0u);
  EXPECT_EQ(m.edgeFeature(m.findEdge(3, 1)), 0u);
}

// ---- random edits against a fresh pairing -----------------------------------------------------

class MeshRandomEdits : public ::testing::TestWithParam<bool> {};

TEST_P(MeshRandomEdits, EveryEditKeepsNeighbourInfoEqualToAFreshBuild) {
  // Selects whether degenerate triangles are left out of the pairing. The same value goes to the
  // build, the oracle and the final rebuild, since entries made under different rules would not
  // agree.
  const bool withDeg = GetParam();
  std::mt19937 rng(withDeg ? 11 : 12);
  RawMesh m(3);
  makeGrid(m, 6);
  m.buildNeighborInfo(true, withDeg);
  for (int step = 0; step < 400; ++step) {
    const unsigned op = rng() % 6;
    const unsigned slots = m.triangleSlots();
    // Drawn from all slots, so t may name a triangle that was removed earlier; the edits have to
    // cope with such ids. Return values are ignored because a refused edit must leave the topology
    // consistent too.
    const unsigned t = rng() % slots;
    const unsigned np = m.pointSlots();
    switch (op) {
      case 0:
        m.removeTriangle(t);
        break;
      case 1:
        m.addTriangle(rng() % np, rng() % np, rng() % np);
        break;  // may repeat points
      case 2:
        m.flipEdge(3 * t + rng() % 3, rng() % 2 == 0);
        break;
      case 3: {
        std::map<unsigned, unsigned> c;
        m.splitTriangles({t}, c);
        break;
      }
      case 4:
        m.setTriangle(t, Vec3u(rng() % np, rng() % np, rng() % np));
        break;
      case 5: {
        std::vector<unsigned> border;
        // Border edges come from one triangle, so the list holds one to three of them, and they
        // need not form a closed loop.
        for (unsigned e = 3 * t; e < 3 * t + 3 && m.isValidTriangle(t); ++e)
          if (m.boundaryEdge(e)) border.push_back(e);
        std::vector<unsigned> out;
        unsigned p;
        if (!border.empty()) m.fillSmallHole(border, out, p);
        break;
      }
    }
    if (step % 20 == 0) {
      SCOPED_TRACE(step);
      orb::test::expectTopologyConsistent(m, withDeg);
      // A fatal assertion inside the oracle only leaves that helper, so the test checks for
      // failure itself and stops at the first bad interval instead of repeating the error.
      if (HasFailure()) return;
    }
  }
  orb::test::expectTopologyConsistent(m, withDeg);
  // The oracle has checked the entries against independent code; this compares them with the
  // mesh's own full build, made on a copy so that the incrementally updated data stays untouched.
  RawMesh rebuilt(m);
  rebuilt.buildNeighborInfo(true, withDeg);
  for (unsigned t : m.triangles())
    for (unsigned e : {3 * t, 3 * t + 1, 3 * t + 2}) EXPECT_EQ(m.neighbor(e), rebuilt.neighbor(e));
}

// Runs the edit sequence once with false and once with true, each with its own seed.
INSTANTIATE_TEST_SUITE_P(BothRules, MeshRandomEdits, ::testing::Bool());

}  // namespace
