#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/TestSupport.h"
#include "orbuv/tools/BoundaryLoops.h"
#include "polykit/NURBS.h"

using namespace orb::test;
using namespace orbRawMeshTools;
using orb::geometry::Body;
using orb::geometry::Face;

namespace {

const ArrayContainer::ArrayID kNoSplit;

std::set<unsigned> boundaryHalfEdges(const IRawMesh& m) {
  std::set<unsigned> s;
  for (unsigned t : m.triangles())
    for (unsigned i = 0; i < 3; ++i)
      if (m.boundaryEdge(3 * t + i)) s.insert(3 * t + i);
  return s;
}

// Every loop is a chain of boundary half-edges (each ends where the next starts) and no half-edge
// appears twice.
void expectChains(const IRawMesh& m, const std::vector<std::vector<unsigned>>& loops) {
  std::set<unsigned> seen;
  for (const auto& loop : loops) {
    ASSERT_GE(loop.size(), 2u);
    for (std::size_t i = 0; i < loop.size(); ++i) {
      EXPECT_TRUE(m.boundaryEdge(loop[i]));
      EXPECT_TRUE(seen.insert(loop[i]).second) << "half-edge " << loop[i] << " twice";
      if (i + 1 < loop.size()) {
        EXPECT_EQ(m.edgeEnd(loop[i]), m.edgeStart(loop[i + 1]));
      }
    }
  }
}

// The two triangles of the unit square: T0 = (0, 1, 2), T1 = (2, 1, 3); half-edge 1 (1->2) and 3
// (2->1) form the shared edge.
std::shared_ptr<RawMesh> diagonalQuad() {
  return makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
}

}  // namespace

TEST(BoundaryLoops, OpenGridHasOneLoop) {
  ChartGrid g = makeChartGrid(5, 3, 5);
  std::vector<std::vector<unsigned>> loops;
  const int total = collectAllBoundaryLoops(g.mesh, loops);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(total, 2 * (5 + 3));
  expectChains(*g.mesh, loops);
  EXPECT_EQ(g.mesh->edgeEnd(loops[0].back()), g.mesh->edgeStart(loops[0].front()));
  EXPECT_EQ(std::set<unsigned>(loops[0].begin(), loops[0].end()), boundaryHalfEdges(*g.mesh));
}

TEST(BoundaryLoops, PinchPointWalksThroughTheLastMatch) {
  // Two squares sharing point 2 only. At the pinch point the walk takes the last boundary
  // half-edge of the point's corner list (into the second square), so one loop holds all eight.
  auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}},
                    {{0, 1, 2}, {0, 2, 3}, {2, 4, 5}, {2, 5, 6}});
  std::vector<std::vector<unsigned>> loops;
  EXPECT_EQ(collectAllBoundaryLoops(m, loops), 8);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0], (std::vector<unsigned>{0, 1, 6, 7, 10, 11, 4, 5}));
  expectChains(*m, loops);
}

TEST(BoundaryLoops, DanglingHalfEdgesAreDropped) {
  // Edge 1-2 is used by three triangles in the same direction (non-manifold). The boundary
  // half-edges 0->1 and 2->0 of the first triangle end at points whose other edges are not boundary
  // ones: one-edge walks, dropped and not counted.
  auto m =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 1}, {2, 0, -1}}, {{0, 1, 2}, {1, 2, 3}, {1, 2, 4}});
  ASSERT_TRUE(m->nonmanifoldEdge(1));
  std::vector<std::vector<unsigned>> loops;
  EXPECT_EQ(collectAllBoundaryLoops(m, loops), 4);
  EXPECT_EQ(loops, (std::vector<std::vector<unsigned>>{{4, 5}, {7, 8}}));
  expectChains(*m, loops);
}

TEST(BoundaryLoops, EmptyAndClosedMeshes) {
  std::vector<std::vector<unsigned>> loops;
  EXPECT_EQ(collectAllBoundaryLoops(std::make_shared<RawMesh>(3), loops), 0);
  auto tetra =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
  EXPECT_EQ(collectAllBoundaryLoops(tetra, loops), 0);
  EXPECT_TRUE(loops.empty());
}

TEST(BoundaryLoops, GetBoundaryLoop) {
  ChartGrid g = makeChartGrid(3, 2, 3);
  std::set<unsigned> remaining = boundaryHalfEdges(*g.mesh);
  const unsigned start = *remaining.begin();
  std::vector<unsigned> edges, points;
  std::set<unsigned> r1 = remaining;
  getBoundaryLoop(g.mesh, start, edges, points, r1, 1);
  EXPECT_EQ(edges, std::vector<unsigned>{start});
  EXPECT_EQ(points, (std::vector<unsigned>{g.mesh->edgeStart(start), g.mesh->edgeEnd(start)}));
  EXPECT_EQ(r1.size(), remaining.size() - 1);

  edges.clear();
  points.clear();
  getBoundaryLoop(g.mesh, start, edges, points, remaining, 0);
  EXPECT_EQ(edges.size(), 10u);
  EXPECT_EQ(points.size(), 11u);
  EXPECT_EQ(points.front(), points.back());
  EXPECT_TRUE(remaining.empty());
}

namespace {
// A 6 x 2 grid whose UVs form two blocks of 3 columns (UV seam at x = 3), with a split-index array
// that cuts at x = 1 instead.
struct SeamFixture {
  ChartGrid g = makeChartGrid(6, 2, 3);
  ArrayContainer::ArrayID split;
  SeamFixture() {
    std::vector<Vec3u> values;
    for (unsigned t = 0; t < g.mesh->triangleSlots(); ++t) {
      const unsigned column = (t / 2) % 6;
      const unsigned v = column < 1 ? 1 : 2;
      values.push_back({v, v, v});
    }
    split = makeSplitArray(*g.mesh, values);
  }
  // Regular half-edges whose two triangles lie on different sides of column boundary x.
  std::set<unsigned> across(unsigned x) const {
    std::set<unsigned> s;
    const IRawMesh& m = *g.mesh;
    for (unsigned t : m.triangles())
      for (unsigned i = 0; i < 3; ++i) {
        const unsigned e = 3 * t + i;
        if (!m.regularEdge(e)) continue;
        const unsigned a = (t / 2) % 6, b = (m.neighbor(e) / 3 / 2) % 6;
        if ((a < x) != (b < x)) s.insert(e);
      }
    return s;
  }
};

std::set<unsigned> keysWithNumbers(const SeamMap& map, unsigned lo, unsigned hi) {
  std::set<unsigned> s;
  for (const auto& kv : map)
    if (kv.second >= lo && kv.second <= hi) s.insert(kv.first);
  return s;
}

void expectPairs(const IRawMesh& m, const SeamMap& map) {
  for (const auto& kv : map) {
    if (kv.second == kInvalidId || !m.regularEdge(kv.first)) continue;
    auto it = map.find(m.neighbor(kv.first));
    ASSERT_NE(it, map.end());
    EXPECT_EQ(it->second, kv.second);
  }
}
}  // namespace

TEST(ChartSeams, UVSeamsWithoutSplitStartAtTwo) {
  SeamFixture f;
  auto seams = std::make_shared<SeamMap>();
  collectChartBoundaryEdges(f.g.mesh, 0, seams, kNoSplit, false);
  EXPECT_EQ(keysWithNumbers(*seams, 0, kInvalidId), f.across(3));
  EXPECT_EQ(keysWithNumbers(*seams, 2, 3), f.across(3));  // two seam edges, numbered 2 and 3
  expectPairs(*f.g.mesh, *seams);
}

TEST(ChartSeams, SplitSeamsFirstThenUVSeams) {
  SeamFixture f;
  auto seams = std::make_shared<SeamMap>();
  // A key already in the map keeps its number.
  const unsigned kept = *f.across(3).begin();
  (*seams)[kept] = 777;
  collectChartBoundaryEdges(f.g.mesh, 0, seams, f.split, true);
  EXPECT_EQ(keysWithNumbers(*seams, 0, 1), f.across(1));  // split seams 0 and 1
  std::set<unsigned> uv = f.across(3);
  uv.erase(kept);                                // its twin is still numbered
  EXPECT_EQ(keysWithNumbers(*seams, 3, 4), uv);  // UV seams continue at k + 1 = 3
  EXPECT_EQ(seams->at(kept), 777u);
  std::set<unsigned> boundary;
  for (const auto& kv : *seams)
    if (kv.second == kInvalidId) boundary.insert(kv.first);
  EXPECT_EQ(boundary, boundaryHalfEdges(*f.g.mesh));
}

TEST(ChartSeams, NoTexCoordIndicesLeavesMapUnchanged) {
  ChartGrid g = makeChartGrid(3, 3, 1, 0, false);
  auto seams = std::make_shared<SeamMap>();
  (*seams)[5] = 9;
  collectChartBoundaryEdges(g.mesh, 0, seams, kNoSplit, true);
  EXPECT_EQ(*seams, (SeamMap{{5, 9}}));
}

TEST(ChartSeams, CrossedAndCollapsedUVsAreNoSeams) {
  // The twin's UVs are those of the first side swapped end for end: the crossed pairing holds.
  auto m = diagonalQuad();
  setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {3, 4, 5}});
  auto seams = std::make_shared<SeamMap>();
  collectChartBoundaryEdgesByTexCoords(m, 0, seams);
  EXPECT_TRUE(seams->empty());

  // Start and end texture-coordinate ids of the shared edge coincide on both sides: never a seam.
  auto m2 = diagonalQuad();
  setUVs(*m2, 0, {{0, 0}, {1, 0}, {7, 7}, {8, 8}}, {{0, 1, 1}, {2, 2, 3}});
  auto seams2 = std::make_shared<SeamMap>();
  collectChartBoundaryEdgesByTexCoords(m2, 0, seams2);
  EXPECT_EQ(seams2->count(1), 0u);

  // A real seam on the same quad.
  auto m3 = diagonalQuad();
  setUVs(*m3, 0, {{0, 0}, {1, 0}, {0, 1}, {5, 5}, {6, 5}, {6, 6}}, {{0, 1, 2}, {3, 4, 5}});
  auto seams3 = std::make_shared<SeamMap>();
  collectChartBoundaryEdgesByTexCoords(m3, 0, seams3);
  EXPECT_EQ(*seams3, (SeamMap{{1, 1}, {3, 1}}));
}

TEST(ChartSeams, CollapsedOnOneSideOnlyIsFoundFromTheOtherSide) {
  // Half-edge 1 (1->2) of T0 has one texture coordinate at both ends; its twin, half-edge 3 of T1,
  // has two different ones elsewhere. The collapsed side is passed over when it is visited, but the
  // twin sees different UVs across the edge and makes the pair a seam; the same holds for split
  // indices that differ at the twin's start point.
  auto m = diagonalQuad();
  setUVs(*m, 0, {{0, 0}, {1, 0}, {5, 5}, {6, 5}, {6, 6}}, {{0, 1, 1}, {2, 3, 4}});
  auto byUV = std::make_shared<SeamMap>();
  collectChartBoundaryEdgesByTexCoords(m, 0, byUV);
  EXPECT_EQ(*byUV, (SeamMap{{1, 1}, {3, 1}}));

  auto bySplit = std::make_shared<SeamMap>();
  collectChartBoundaryEdgesBySplitIndices(m, 0, makeSplitArray(*m, {{1, 1, 1}, {2, 2, 2}}), bySplit);
  EXPECT_EQ(*bySplit, (SeamMap{{1, 0}, {3, 0}}));
}

TEST(ChartSeams, NonManifoldEdgesAreSkipped) {
  auto m =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 1}, {2, 0, -1}}, {{0, 1, 2}, {1, 2, 3}, {2, 1, 4}});
  setCornerUVs(*m, 0, {{0, 0}, {1, 0}, {1, 1}, {5, 0}, {5, 1}, {6, 0}, {7, 1}, {7, 0}, {8, 0}});
  m->createChartIdxArray(0);
  auto seams = std::make_shared<SeamMap>();
  collectChartBoundaryEdges(m, 0, seams, makeSplitArray(*m, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}), true);
  for (const auto& kv : *seams) EXPECT_FALSE(m->nonmanifoldEdge(kv.first)) << kv.first;
  EXPECT_FALSE(isChartBoundaryEdge(m, 1, 0, kInvalidId, kInvalidId));
}

// Face borders on the quad: sides with given face indices and UVs at the shared points 1 and 2.
struct FaceCase {
  const char* name;
  unsigned face0, face1;
  bool texCoords;
  Vec2f t1AtPoint2, t1AtPoint1;  // T1's UVs where T0 has (0, 1) at point 2 and (1, 0) at point 1
  std::set<unsigned> faces;
  bool withBoundary;
  bool border;             // the shared edge is a border
  unsigned boundaryCount;  // mesh boundary half-edges reported
};

void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }

class FaceBorders : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FaceBorders, Table) {
  const FaceCase& c = GetParam();
  auto m = diagonalQuad();
  if (c.texCoords)
    setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}, c.t1AtPoint2, c.t1AtPoint1, {1, 1}}, {{0, 1, 2}, {3, 4, 5}});
  m->createTriangleFaceIdxArray();
  m->setTriangleFaceIdx(0, c.face0);
  m->setTriangleFaceIdx(1, c.face1);
  auto seams = std::make_shared<SeamMap>();
  collectFaceBoundaryEdges(m, 0, seams, c.faces, c.withBoundary, nullptr);
  EXPECT_EQ(seams->count(1) == 1, c.border);
  EXPECT_EQ(seams->count(3) == 1, c.border);
  if (c.border) {
    EXPECT_EQ(seams->at(1), seams->at(3));
  }
  std::set<unsigned> numbers;
  unsigned boundary = 0;
  for (const auto& kv : *seams) {
    if (!m->boundaryEdge(kv.first)) continue;
    ++boundary;
    EXPECT_TRUE(numbers.insert(kv.second).second) << "boundary half-edges share a number";
    if (c.border) {
      EXPECT_NE(kv.second, seams->at(1));
    }
  }
  EXPECT_EQ(boundary, c.boundaryCount);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const Vec2f kP2(0, 1), kP1(1, 0);

INSTANTIATE_TEST_SUITE_P(
    Cases, FaceBorders,
    ::testing::Values(
        FaceCase{"FaceIndexChange", 0, 1, true, kP2, kP1, {}, false, true, 0},
        FaceCase{"FaceIndexChangeWithoutUVs", 0, 1, false, kP2, kP1, {}, false, true, 0},
        FaceCase{"SameFaceNoJump", 0, 0, true, kP2, kP1, {}, false, false, 0},
        FaceCase{"JumpAtBothEnds", 0, 0, true, {0.5f, 1}, {1.5f, 0}, {}, false, true, 0},
        FaceCase{"JumpAtOneEnd", 0, 0, true, kP2, {1.5f, 0}, {}, false, false, 0},
        FaceCase{"SmallJumpAtBothEnds", 0, 0, true, {0.05f, 1}, {1.05f, 0}, {}, false, false, 0},
        FaceCase{"NaNCountsAsJump", 0, 0, true, {kNaN, 1}, {1.5f, 0}, {}, false, true, 0},
        FaceCase{"NaNAtOneEndOnly", 0, 0, true, {kNaN, 1}, kP1, {}, false, false, 0},
        FaceCase{"FaceSetWithoutNeighbour", 0, 1, true, kP2, kP1, {0}, false, false, 0},
        FaceCase{"FaceSetWithBoth", 0, 1, true, kP2, kP1, {0, 1}, false, true, 0},
        FaceCase{"FaceSetFiltersBoundary", 0, 1, true, kP2, kP1, {1}, true, false, 2},
        FaceCase{"NoFaceEverywhere", kInvalidId, kInvalidId, true, kP2, kP1, {}, true, false, 0},
        FaceCase{"NoFaceOnOneSide", 0, kInvalidId, true, kP2, kP1, {}, true, true, 2},
        FaceCase{"WithBoundary", 0, 0, true, kP2, kP1, {}, true, false, 4},
        FaceCase{"WithBoundaryAndBorder", 0, 1, true, kP2, kP1, {}, true, true, 4}),
    [](const ::testing::TestParamInfo<FaceCase>& i) { return std::string(i.param.name); });

TEST(FaceBorderSearch, NeedsFaceIndices) {
  auto m = diagonalQuad();
  auto seams = std::make_shared<SeamMap>();
  collectFaceBoundaryEdges(m, 0, seams, true, nullptr);
  EXPECT_TRUE(seams->empty());
  collectFaceBoundaryEdges(std::make_shared<RawMesh>(3), 0, seams, true, nullptr);
  EXPECT_TRUE(seams->empty());
}

namespace {
// A closed band of n quads around a cylinder, one NURBS face. Each mesh point has one texture
// coordinate, u = column / n (column 0 shifted by offset) and v = height, so the UVs never jump:
// only the trimming loop tells that column 0 is where the face closes up. The loop has the bottom,
// right (u = 1), top and left (u = 0) segments; left and right are each other's neighbours.
struct Band {
  static constexpr unsigned n = 8;
  std::shared_ptr<RawMesh> mesh;
  Body body;
  explicit Band(float offset) {
    std::vector<Vec3f> pts;
    for (unsigned z = 0; z < 2; ++z)
      for (unsigned i = 0; i < n; ++i) {
        const float a = 6.2831853f * float(i) / float(n);
        pts.push_back({std::cos(a), std::sin(a), float(z)});
      }
    std::vector<Vec3u> tris;
    for (unsigned i = 0; i < n; ++i) {
      const unsigned j = (i + 1) % n;
      tris.push_back({i, j, n + j});
      tris.push_back({i, n + j, n + i});
    }
    mesh = makeMesh(pts, tris);
    std::vector<Vec2f> coords;
    for (unsigned z = 0; z < 2; ++z)
      for (unsigned i = 0; i < n; ++i) coords.push_back({i == 0 ? offset : float(i) / float(n), float(z)});
    setUVs(*mesh, 0, coords, tris);  // texture coordinate id = point id
    mesh->createTriangleFaceIdxArray();
    for (unsigned t : mesh->triangles()) mesh->setTriangleFaceIdx(t, 0);
    Face* face = body.addFace();
    Face::TrimLoop* loop = face->addTrimmingLoop();
    loop->addSegment({{0, 0}, {1, 0}});
    auto* right = loop->addSegment({{1, 0}, {1, 1}});
    loop->addSegment({{1, 1}, {0, 1}});
    auto* left = loop->addSegment({{0, 1}, {0, 0}});
    right->setNeighbor(left);
    left->setNeighbor(right);
  }
  std::set<unsigned> seam() const { return {mesh->findEdge(0, n), mesh->findEdge(n, 0)}; }
};
}  // namespace

TEST(FaceBorderSearch, TrimSeamOfACylinderBand) {
  for (float offset : {0.0f, 0.9e-4f}) {
    Band band(offset);
    auto seams = std::make_shared<SeamMap>();
    collectFaceBoundaryEdges(band.mesh, 0, seams, false, &band.body);
    std::set<unsigned> keys;
    for (const auto& kv : *seams) keys.insert(kv.first);
    EXPECT_EQ(keys, band.seam()) << "offset " << offset;
    expectPairs(*band.mesh, *seams);
  }
  {
    Band band(1.1e-4f);
    auto seams = std::make_shared<SeamMap>();
    collectFaceBoundaryEdges(band.mesh, 0, seams, false, &band.body);
    EXPECT_TRUE(seams->empty());
  }
  {
    // Without a body there is no trim test; a face index beyond the body is skipped.
    Band band(0.0f);
    auto seams = std::make_shared<SeamMap>();
    collectFaceBoundaryEdges(band.mesh, 0, seams, false, nullptr);
    EXPECT_TRUE(seams->empty());
    for (unsigned t : band.mesh->triangles()) band.mesh->setTriangleFaceIdx(t, 3);
    collectFaceBoundaryEdges(band.mesh, 0, seams, false, &band.body);
    EXPECT_TRUE(seams->empty());
  }
}

TEST(FaceBorderSearch, PointOnTrimSegment) {
  Band band(0.0f);
  const Face* face = band.body.face(0);
  std::vector<const Face::TrimLoopSegment*> segs;
  // On the left segment: it and its neighbour.
  EXPECT_TRUE(isPointOnTrimSegment(face, {0.00005, 0.5}, segs, true, 1e-4));
  EXPECT_EQ(segs.size(), 2u);
  // On the bottom segment only, which borders nothing: found only without the filter.
  EXPECT_FALSE(isPointOnTrimSegment(face, {0.5, 0.0}, segs, true, 1e-4));
  EXPECT_TRUE(isPointOnTrimSegment(face, {0.5, 0.0}, segs, false, 1e-4));
  EXPECT_EQ(segs.size(), 1u);
  // A null face leaves the output and reports whether it holds anything.
  EXPECT_TRUE(isPointOnTrimSegment(nullptr, {0.5, 0.5}, segs, false, 1e-4));
  EXPECT_EQ(segs.size(), 1u);
  segs.clear();
  EXPECT_FALSE(isPointOnTrimSegment(nullptr, {0.5, 0.5}, segs, false, 1e-4));
}

TEST(ChartBorderPredicates, Edges) {
  auto m = diagonalQuad();
  setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {2, 1, 3}});
  // No chart index array: both sides read "none", only the UV test decides.
  EXPECT_FALSE(isChartBoundaryEdge(m, 1, 0, kInvalidId, kInvalidId));
  m->createChartIdxArray(0);
  m->setChartIdx(0, 0, 1);
  m->setChartIdx(1, 0, 2);
  struct Q {
    unsigned a, b;
    bool expected;
  };
  for (const Q& q : {Q{kInvalidId, kInvalidId, true}, Q{1, kInvalidId, true}, Q{3, kInvalidId, false},
                     Q{1, 2, true}, Q{2, 1, true}, Q{1, 3, false}, Q{1, 1, false}, Q{3, 3, false}})
    EXPECT_EQ(isChartBoundaryEdge(m, 1, 0, q.a, q.b), q.expected) << q.a << " " << q.b;
  EXPECT_FALSE(isChartBoundaryEdge(m, 0, 0, kInvalidId, kInvalidId));  // mesh boundary

  // One chart: a border only where the UVs of the two sides differ.
  m->setChartIdx(1, 0, 1);
  EXPECT_FALSE(isChartBoundaryEdge(m, 1, 0, kInvalidId, kInvalidId));
  EXPECT_FALSE(isChartBoundaryEdge(m, 1, 0, 1, 1));
  m->addTexCoord({3, 3}, 0);
  m->setTexCoordIndices(1, {4, 1, 3}, 0);
  EXPECT_TRUE(isChartBoundaryEdge(m, 1, 0, kInvalidId, kInvalidId));
  EXPECT_TRUE(isChartBoundaryEdge(m, 1, 0, 1, 1));
  // A unit without texture coordinates: no UV seam.
  EXPECT_FALSE(isChartBoundaryEdge(m, 1, 4, kInvalidId, kInvalidId));
}

TEST(ChartBorderPredicates, PointsAndInsideTests) {
  auto m = diagonalQuad();
  setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {2, 1, 3}});
  m->createChartIdxArray(0);
  m->setChartIdx(0, 0, 1);
  m->setChartIdx(1, 0, 2);
  EXPECT_TRUE(isChartBoundaryPoint(m, 1, 0, kInvalidId, kInvalidId));
  EXPECT_TRUE(isChartBoundaryPoint(m, 1, 0, 1, kInvalidId));
  EXPECT_TRUE(isChartBoundaryPoint(m, 1, 0, 1, 2));
  EXPECT_FALSE(isChartBoundaryPoint(m, 1, 0, 1, 3));
  EXPECT_FALSE(isChartBoundaryPoint(m, 1, 0, 3, kInvalidId));
  EXPECT_FALSE(isChartBoundaryPoint(m, 0, 0, kInvalidId, kInvalidId));
  EXPECT_FALSE(isTriangleInsideChart(m, 0, 0));
  EXPECT_TRUE(isEdgeStartInsideChart(m, 0, 0));   // point 0 is only in triangle 0
  EXPECT_FALSE(isEdgeStartInsideChart(m, 1, 0));  // point 1 is in both
  // One chart: a point is a border only where its UVs differ.
  m->setChartIdx(1, 0, 1);
  EXPECT_FALSE(isChartBoundaryPoint(m, 1, 0, kInvalidId, kInvalidId));
  EXPECT_TRUE(isTriangleInsideChart(m, 0, 0));
  m->addTexCoord({3, 3}, 0);
  m->setTexCoordIndices(1, {2, 4, 3}, 0);
  EXPECT_TRUE(isChartBoundaryPoint(m, 1, 0, kInvalidId, kInvalidId));
  EXPECT_TRUE(isChartBoundaryPoint(m, 1, 0, 1, kInvalidId));
  // Units without chart index array or texture coordinates read chart 0 and no UVs.
  EXPECT_FALSE(isChartBoundaryPoint(m, 1, 5, kInvalidId, kInvalidId));
  EXPECT_TRUE(isTriangleInsideChart(m, 0, 5));
  EXPECT_TRUE(isEdgeStartInsideChart(m, 1, 5));
  EXPECT_FALSE(isTriangleInsideChart(m, 99, 0));
  EXPECT_FALSE(isEdgeStartInsideChart(m, kInvalidId, 0));
}

TEST(BoundaryLoops, RealMeshes) {
  for (const char* name : {"teapot.obj", "stanford-bunny.obj"}) {
    auto m = std::make_shared<RawMesh>(3);
    std::string err;
    if (!orb::test::loadMesh(name, *m, &err)) ORBUV_MESH_MISSING(err);
    m->buildNeighborInfo(true, true);
    std::vector<std::vector<unsigned>> loops;
    const int total = collectAllBoundaryLoops(m, loops);
    expectChains(*m, loops);
    std::size_t sum = 0;
    for (const auto& l : loops) sum += l.size();
    EXPECT_EQ(std::size_t(total), sum) << name;
    // Every boundary half-edge is in a loop unless it was a dropped one-edge walk.
    const std::set<unsigned> all = boundaryHalfEdges(*m);
    EXPECT_LE(sum, all.size());
    EXPECT_GT(sum, 0u) << name;
  }
}
