#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/tools/SplitIndices.h"
#include "polykit/ArrayContainer.h"
#include "polykit/WydUuid.h"

namespace {

using namespace orb::test;
using orb::geometry::ArrayContainer;
using orb::geometry::ArrayMemBase;
using orb::geometry::IRawMesh;

const ArrayContainer::ArrayID kSplitArray(orb::geometry::WydUuid("{6F1C2A34-9B1D-4E55-8C0A-3D2B7E9F1A01}"),
                                          "TestSplitIndices", 1);

orb::geometry::RawDataArray* createSplitArray(RawMesh& mesh) {
  auto* array = mesh.createArray(ArrayMemBase::UnsignedId, 3, nullptr, kSplitArray);
  EXPECT_NE(array, nullptr);
  mesh.connectToTriangles(array);
  return array;
}

unsigned splitIndex(const orb::geometry::RawDataArray& array, unsigned e) {
  return array.at<unsigned>(e / 3, e % 3);
}

bool above(const Grid& g, unsigned corner, float row) { return g.centroid(corner / 3).y > row; }

// The corners of every point of the cut row separate into the two sides: equal values within a side,
// different values across.
template <class Value>
void expectSidesSeparate(const Grid& g, unsigned row, Value value) {
  for (unsigned i = 0; i <= g.nx; ++i) {
    const unsigned p = g.point(i, row);
    std::set<unsigned> up, down;
    for (unsigned c : g.mesh->backRefs(p)) (above(g, c, float(row)) ? up : down).insert(value(c));
    ASSERT_EQ(up.size(), 1u) << "point " << i;
    ASSERT_EQ(down.size(), 1u) << "point " << i;
    EXPECT_NE(*up.begin(), *down.begin()) << "point " << i;
  }
}

TEST(SplitIndices, BoundaryToBoundaryCutSeparatesBothSidesAtEveryPathPoint) {
  Grid g = makeGrid(4, 4);
  auto* array = createSplitArray(*g.mesh);
  const auto cut = horizontalCut(g, 2, 0, 4);
  orbRawMeshTools::splitEdges(g.mesh, cut, {}, 0, kSplitArray);

  expectSidesSeparate(g, 2, [&](unsigned c) { return splitIndex(*array, c); });
  expectSidesSeparate(g, 2, [&](unsigned c) { return g.mesh->edgeStartTexCoordId(c, 0); });
  // UV positions stay; points off the cut keep index 0 and their texture coordinate.
  for (unsigned t = 0; t <= g.mesh->maxTriangleId(); ++t)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned c = 3 * t + k;
      const unsigned p = g.mesh->edgeStart(c);
      const Vec3f& pos = g.mesh->point(p);
      EXPECT_EQ(g.mesh->edgeStartTexCoord(c, 0), Vec2f(pos.x, pos.y));
      if (pos.y != 2.0f) {
        EXPECT_EQ(splitIndex(*array, c), 0u);
        EXPECT_EQ(g.mesh->edgeStartTexCoordId(c, 0), p);
      }
    }
}

TEST(SplitIndices, SplittingAgainChangesNothing) {
  Grid g = makeGrid(3, 3);
  auto* array = createSplitArray(*g.mesh);
  const auto cut = horizontalCut(g, 1, 0, 3);
  orbRawMeshTools::splitEdges(g.mesh, cut, {}, 0, kSplitArray);
  std::vector<unsigned> indices, texIds;
  for (unsigned e = 0; e <= g.mesh->maxEdgeId(); ++e) {
    indices.push_back(splitIndex(*array, e));
    texIds.push_back(g.mesh->edgeStartTexCoordId(e, 0));
  }
  const unsigned numTex = g.mesh->numTexCoords(0);
  orbRawMeshTools::splitEdges(g.mesh, cut, {}, 0, kSplitArray);
  for (unsigned e = 0; e <= g.mesh->maxEdgeId(); ++e) {
    EXPECT_EQ(splitIndex(*array, e), indices[e]);
    EXPECT_EQ(g.mesh->edgeStartTexCoordId(e, 0), texIds[e]);
  }
  EXPECT_EQ(g.mesh->numTexCoords(0), numTex);
}

TEST(SplitIndices, SingleInteriorEdgeGivesNoSplitPoint) {
  Grid g = makeGrid(4, 4);
  const unsigned a = g.point(1, 2), b = g.point(2, 2);
  const unsigned ab = g.edge(a, b), ba = g.edge(b, a);
  for (const std::vector<unsigned>& cut : {std::vector<unsigned>{ab}, std::vector<unsigned>{ab, ba}}) {
    orbRawMeshTools::SplitPointSet points;
    orbRawMeshTools::collectSplitPointInfo(cut, {}, g.mesh, 0, points);
    EXPECT_TRUE(points.empty());
  }
  // Two listed half-edges leaving a common interior point make one split point there.
  const unsigned c = g.point(3, 2);
  orbRawMeshTools::SplitPointSet points;
  orbRawMeshTools::collectSplitPointInfo({ab, ba, g.edge(b, c), g.edge(c, b)}, {}, g.mesh, 0, points);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points.begin()->x, b);
}

TEST(SplitIndices, InvalidEntriesAndMissingArrayAreIgnored) {
  Grid g = makeGrid(2, 2);
  const auto before = g.mesh->numTexCoords(0);
  auto cut = horizontalCut(g, 1, 0, 2);
  cut.push_back(kInvalidId);
  cut.push_back(1000000u);
  orbRawMeshTools::splitEdges(g.mesh, cut, {}, 0, kSplitArray);  // no such array: nothing happens
  EXPECT_EQ(g.mesh->numTexCoords(0), before);
  createSplitArray(*g.mesh);
  orbRawMeshTools::splitEdges(g.mesh, cut, {kInvalidId}, 0, kSplitArray);
  EXPECT_GT(g.mesh->numTexCoords(0), before);
}

// A fan around point 0 whose edge 0-2 is non-manifold (a third triangle hangs on it).
TEST(SplitIndices, SideWalkStopsAtNonManifoldEdge) {
  auto mesh = std::make_shared<RawMesh>(3);
  mesh->addPoint(Vec3f(0, 0, 0));
  mesh->addPoint(Vec3f(1, 0, 0));
  mesh->addPoint(Vec3f(0, 1, 0));
  mesh->addPoint(Vec3f(-1, 0, 0));
  mesh->addPoint(Vec3f(0, -1, 0));
  mesh->addPoint(Vec3f(0, 1, 1));
  mesh->addTriangle(0, 1, 2);
  mesh->addTriangle(0, 2, 3);
  mesh->addTriangle(0, 3, 4);
  mesh->addTriangle(0, 4, 1);
  mesh->addTriangle(0, 2, 5);
  mesh->buildNeighborInfo(true, true);
  ASSERT_TRUE(mesh->nonmanifoldEdge(mesh->findEdge(2, 0), true));
  std::set<unsigned> sides[2];
  orbRawMeshTools::collectSplitTriEdges(mesh->findEdge(0, 1), mesh->findEdge(0, 3), mesh, sides, 0);
  for (const auto& side : sides)
    for (unsigned e : side) EXPECT_EQ(mesh->edgeStart(e), 0u) << "corner " << e << " is not at the point";
  EXPECT_EQ(sides[0], (std::set<unsigned>{mesh->findEdge(0, 1)}));
  EXPECT_EQ(sides[1], (std::set<unsigned>{mesh->findEdge(0, 3), mesh->findEdge(0, 4)}));
}

// Three triangles at P = 0: A = (P, Q, R) and C = (P, R, U) on one side of the seam P-Q, B = (Q, P, S)
// on the other. A and C carry split index 5, B carries 7. At P, A and C have two texture coordinates
// at the same position (0, 0), B one at (0.2, 0).
struct SeamFixture {
  std::shared_ptr<RawMesh> mesh = std::make_shared<RawMesh>(3);
  std::vector<unsigned> index;  // per corner
  unsigned a = 0, b = 0;        // A's P->Q and B's Q->P
  SeamFixture() {
    RawMesh& m = *mesh;
    m.addPoint(Vec3f(0, 0, 0));   // P
    m.addPoint(Vec3f(1, 0, 0));   // Q
    m.addPoint(Vec3f(0, 1, 0));   // R
    m.addPoint(Vec3f(0, -1, 0));  // S
    m.addPoint(Vec3f(-1, 1, 0));  // U
    const unsigned tA = m.addTriangle(0, 1, 2), tB = m.addTriangle(1, 0, 3), tC = m.addTriangle(0, 2, 4);
    auto tc = [&](float u, float v) { return m.addTexCoord(Vec2f(u, v), 0); };
    m.setTexCoordIndices(tA, Vec3u(tc(0, 0), tc(1, 0), tc(0, 1)), 0, false);
    m.setTexCoordIndices(tB, Vec3u(tc(1.2f, 0), tc(0.2f, 0), tc(0.5f, -1)), 0, false);
    m.setTexCoordIndices(tC, Vec3u(tc(0, 0), tc(0, 1), tc(-1, 1)), 0, false);
    m.buildNeighborInfo(true, true);
    index = {5, 5, 5, 7, 7, 7, 5, 5, 5};
    a = m.findEdge(0, 1);
    b = m.findEdge(1, 0);
  }
  orbRawMeshTools::SplitIndexGetter get() {
    return [this](unsigned e) { return index[e]; };
  }
  orbRawMeshTools::SplitIndexSetter set() {
    return [this](unsigned e, unsigned v) { index[e] = v; };
  }
};

TEST(SplitIndices, MergeEdgesTakesTheOtherSidesIndexAndAveragesDistinctPositions) {
  SeamFixture f;
  orbRawMeshTools::mergeEdges(f.mesh, {f.a, f.b}, f.get(), f.set(), 0, true);
  const RawMesh& m = *f.mesh;
  // At P every corner has B's index 7, at Q every corner A's index 5.
  for (unsigned c : m.backRefs(0)) EXPECT_EQ(f.index[c], 7u);
  for (unsigned c : m.backRefs(1)) EXPECT_EQ(f.index[c], 5u);
  // The mean of the distinct positions (0, 0) and (0.2, 0): the duplicate (0, 0) counts once.
  std::set<unsigned> idsAtP;
  for (unsigned c : m.backRefs(0)) {
    EXPECT_NEAR(m.edgeStartTexCoord(c, 0).x, 0.1f, 1e-6f);
    EXPECT_NEAR(m.edgeStartTexCoord(c, 0).y, 0.0f, 1e-6f);
    idsAtP.insert(m.edgeStartTexCoordId(c, 0));
  }
  EXPECT_EQ(idsAtP.size(), 1u);
  for (unsigned c : m.backRefs(1)) EXPECT_NEAR(m.edgeStartTexCoord(c, 0).x, 1.1f, 1e-6f);
  // R and the outer points are untouched.
  EXPECT_EQ(f.index[3 * 0 + 2], 5u);
  EXPECT_EQ(m.edgeStartTexCoord(3 * 2 + 2, 0), Vec2f(-1, 1));
}

TEST(SplitIndices, MergeEdgesWithoutAveragingKeepsPositions) {
  SeamFixture f;
  orbRawMeshTools::mergeEdges(f.mesh, {f.a, f.b}, f.get(), f.set(), 0, false);
  EXPECT_EQ(f.mesh->edgeStartTexCoord(f.a, 0), Vec2f(0, 0));
  EXPECT_EQ(f.mesh->edgeStartTexCoord(f.b, 0), Vec2f(1.2f, 0));
  for (unsigned c : f.mesh->backRefs(0)) EXPECT_EQ(f.index[c], 7u);
}

TEST(SplitIndices, ConsolidateTexCoordIdsJoinsOnlyEqualPositions) {
  struct Case {
    float offset;
    bool joined;
  };
  for (const Case& c : {Case{0.0f, true}, Case{1e-8f, true}, Case{1e-6f, false}, Case{0.5f, false}}) {
    SeamFixture f;
    // Everything on one split index; C's corner at P is moved by the offset.
    for (auto& v : f.index) v = 1;
    RawMesh& m = *f.mesh;
    const unsigned cAtP = 3 * 2;  // C's corner at P
    m.setTexCoord(m.edgeStartTexCoordId(cAtP, 0), Vec2f(c.offset, 0), 0);
    orbRawMeshTools::consolidateTexCoordIds(f.mesh, {f.a}, f.get(), 0);
    EXPECT_EQ(m.edgeStartTexCoordId(f.a, 0) == m.edgeStartTexCoordId(cAtP, 0), c.joined) << c.offset;
    // B's corner at P lies at (0.2, 0): never joined.
    EXPECT_NE(m.edgeStartTexCoordId(f.a, 0), m.edgeStartTexCoordId(m.findEdge(0, 3), 0));
  }
}

TEST(SplitIndices, ConsolidateTexCoordIdsGivesEachSplitIndexItsOwnId) {
  SeamFixture f;
  RawMesh& m = *f.mesh;
  // A's and C's corners at P share one texture coordinate, but C is on another split index.
  Vec3u idsC = m.texCoordTriIndices(2, 0);
  idsC.x = m.edgeStartTexCoordId(f.a, 0);
  m.setTexCoordIndices(2, idsC, 0, false);
  f.index[3 * 2] = 9;
  orbRawMeshTools::consolidateTexCoordIds(f.mesh, {f.a}, f.get(), 0);
  EXPECT_NE(m.edgeStartTexCoordId(f.a, 0), m.edgeStartTexCoordId(3 * 2, 0));
  EXPECT_EQ(m.edgeStartTexCoord(3 * 2, 0), Vec2f(0, 0));
}

// Two triangles over the same two points P, Q: the reference (three distinct points) and a
// degenerate duplicate (P, Q, Q) whose split indices disagree with it at one end.
TEST(SplitIndices, ConsolidateSplitIndicesFollowsTheReference) {
  auto mesh = std::make_shared<RawMesh>(3);
  mesh->addPoint(Vec3f(0, 0, 0));
  mesh->addPoint(Vec3f(1, 0, 0));
  mesh->addPoint(Vec3f(0, 1, 0));
  mesh->addTriangle(0, 1, 2);  // reference, half-edge 0: P->Q
  mesh->addTriangle(0, 1, 1);  // duplicate, half-edge 3: P->Q
  mesh->buildNeighborInfo(true, true);
  // The duplicate's half-edges are marked degenerate, which counts as non-manifold here.
  ASSERT_TRUE(mesh->nonmanifoldEdge(3, true));
  struct Case {
    unsigned atP, atQ;        // duplicate's indices before
    unsigned wantP, wantQ;    // after, four-argument form
    unsigned groupP, groupQ;  // after, group form with equal groups
  };
  // Reference: 1 at P, 2 at Q.
  for (const Case& c :
       {Case{1, 9, 1, 2, 1, 2}, Case{9, 2, 1, 2, 1, 2}, Case{8, 9, 8, 9, 1, 2}, Case{1, 2, 1, 2, 1, 2}}) {
    for (int form = 0; form < 2; ++form) {
      std::vector<unsigned> index = {1, 2, 0, c.atP, c.atQ, c.atQ};
      auto get = [&](unsigned e) { return index[e]; };
      auto set = [&](unsigned e, unsigned v) { index[e] = v; };
      if (form == 0)
        orbRawMeshTools::consolidateSplitIndices(mesh, {0, 3}, get, set);
      else
        orbRawMeshTools::consolidateSplitIndices(mesh, {0, 3}, get, set, [](unsigned) { return 0u; });
      EXPECT_EQ(index[3], form == 0 ? c.wantP : c.groupP) << c.atP << " " << c.atQ << " form " << form;
      EXPECT_EQ(index[4], form == 0 ? c.wantQ : c.groupQ) << c.atP << " " << c.atQ << " form " << form;
    }
  }
  // A duplicate of another group is left alone.
  std::vector<unsigned> index = {1, 2, 0, 8, 9, 9};
  orbRawMeshTools::consolidateSplitIndices(
      mesh, {0, 3}, [&](unsigned e) { return index[e]; }, [&](unsigned e, unsigned v) { index[e] = v; },
      [](unsigned t) { return t; });
  EXPECT_EQ(index[3], 8u);
  EXPECT_EQ(index[4], 9u);
}

}  // namespace

namespace {

// Each listed half-edge consolidates its start point, so a point listed twice is consolidated twice.
// At the centre P of a 2 x 2 grid: split index 1 (R) and 2 (S) share P's texture coordinate (at P's
// position A); S also holds two further ids at one other position B. The first pass gives S a
// fresh id for A; only the second one finds that S's two ids at B are equal (its smallest id is
// then one of them) and joins them.
TEST(SplitIndices, ConsolidateTexCoordIdsRunsOncePerListedHalfEdge) {
  for (unsigned listed : {1u, 2u}) {
    Grid g = makeGrid(2, 2);
    RawMesh& m = *g.mesh;
    const unsigned p = g.point(1, 1);
    std::vector<unsigned> corners(m.backRefs(p).begin(), m.backRefs(p).end());
    ASSERT_EQ(corners.size(), 6u);
    const unsigned b1 = m.addTexCoord(Vec2f(0.5f, 0.5f), 0), b2 = m.addTexCoord(Vec2f(0.5f, 0.5f), 0);
    auto setId = [&](unsigned c, unsigned id) {
      Vec3u ids = m.texCoordTriIndices(c / 3, 0);
      ids[c % 3] = id;
      m.setTexCoordIndices(c / 3, ids, 0, false);
    };
    std::vector<unsigned> index(3 * m.triangleSlots(), 0);
    for (unsigned i = 0; i < 6; ++i) index[corners[i]] = i < 3 ? 1 : 2;  // corners 0-2 R, 3-5 S
    setId(corners[4], b1);
    setId(corners[5], b2);
    const std::vector<unsigned> edges(corners.begin(), corners.begin() + listed);
    orbRawMeshTools::consolidateTexCoordIds(
        g.mesh, edges, [&](unsigned e) { return index[e]; }, 0);
    const unsigned r = m.edgeStartTexCoordId(corners[0], 0);
    const unsigned a = m.edgeStartTexCoordId(corners[3], 0);
    EXPECT_EQ(r, p);
    EXPECT_NE(a, r);
    EXPECT_EQ(m.texCoord(a, 0), Vec2f(1, 1));
    EXPECT_EQ(m.edgeStartTexCoordId(corners[4], 0), b1);
    EXPECT_EQ(m.edgeStartTexCoordId(corners[5], 0), listed == 2 ? b1 : b2) << listed;
  }
}

}  // namespace

namespace {

// Without neighbour information no side can be found around a point: splitEdges leaves the split
// indices and texture coordinates alone instead of separating single corners.
TEST(SplitIndices, SplitEdgesNeedsNeighbourInformation) {
  Grid g = makeGrid(4, 4);
  auto* array = createSplitArray(*g.mesh);
  g.mesh->invalidateNeighborInfo();
  ASSERT_FALSE(g.mesh->hasNeighbors());
  const unsigned before = g.mesh->numTexCoords(0);
  orbRawMeshTools::splitEdges(g.mesh, horizontalCut(g, 2, 0, 4), {}, 0, kSplitArray);
  for (unsigned e = 0; e <= g.mesh->maxEdgeId(); ++e) EXPECT_EQ(splitIndex(*array, e), 0u) << e;
  EXPECT_EQ(g.mesh->numTexCoords(0), before);
}

}  // namespace

namespace {

// Cutting along the mesh boundary: the only boundary half-edge leaving each cut point is the cut
// half-edge itself, so every split point is (P, b, b) and nothing separates.
TEST(SplitIndices, CutAlongTheBoundarySplitsNothing) {
  Grid g = makeGrid(3, 3);
  auto* array = createSplitArray(*g.mesh);
  const auto cut = horizontalCut(g, 0, 0, 3);  // only the boundary half-edges exist
  orbRawMeshTools::SplitPointSet points;
  orbRawMeshTools::collectSplitPointInfo(cut, {}, g.mesh, 0, points);
  ASSERT_FALSE(points.empty());
  for (const auto& sp : points) {
    EXPECT_TRUE(g.mesh->boundaryPoint(sp.x));
    EXPECT_EQ(g.mesh->edgeStart(sp.y), sp.x);
    EXPECT_EQ(sp.y, sp.z);
  }
  const unsigned before = g.mesh->numTexCoords(0);
  orbRawMeshTools::splitEdges(g.mesh, cut, {}, 0, kSplitArray);
  for (unsigned e = 0; e <= g.mesh->maxEdgeId(); ++e) EXPECT_EQ(splitIndex(*array, e), 0u) << e;
  EXPECT_EQ(g.mesh->numTexCoords(0), before);
}

}  // namespace
