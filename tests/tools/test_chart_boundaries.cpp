#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "common/MeshBuilders.h"
#include "common/RealMeshes.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/BoundaryLoops.h"
#include "orbuv/tools/ChartBoundaries.h"
#include "orbuv/tools/ConnectEdges.h"
#include "orbuv/tools/MeshMeasures.h"

using namespace orb::test;
using namespace orb::uv::utils;
using orb::geometry::BitField;
using orb::uv::Chart;
using orb::uv::UVMesh;

namespace {

constexpr unsigned kCut = IRawMesh::CutEdge;
constexpr unsigned kScratch = IRawMesh::BoundaryCandidate | IRawMesh::LoopTaken;
using Loops = std::vector<std::vector<unsigned>>;

std::shared_ptr<Chart> chartOf(const std::shared_ptr<UVMesh>& m, unsigned id,
                               std::vector<unsigned> triangles) {
  auto c = std::make_shared<Chart>(id, m, 0);
  c->triangles = std::move(triangles);
  return c;
}

// A planar grid of nx x ny unit quads, two triangles each, leaving out the quads in holes.
struct PlanarGrid {
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<UVMesh> mesh;
  unsigned nx = 0, ny = 0;
  unsigned point(unsigned i, unsigned j) const { return gridPoint(nx, i, j); }
  // Half-edge from point (i0, j0) to point (i1, j1).
  unsigned edge(unsigned i0, unsigned j0, unsigned i1, unsigned j1) const {
    return raw->findEdge(point(i0, j0), point(i1, j1));
  }
  std::vector<unsigned> allTriangles() const {
    std::vector<unsigned> t;
    for (unsigned id : raw->triangles()) t.push_back(id);
    return t;
  }
};

PlanarGrid planarGrid(unsigned nx, unsigned ny, const std::set<std::pair<unsigned, unsigned>>& holes = {},
                      bool reversed = false) {
  PlanarGrid g;
  g.nx = nx;
  g.ny = ny;
  // The shared grid's points and cells, without the holes, in grid or reversed order.
  RawMesh cells(3);
  addGrid(cells, nx, ny);
  std::vector<Vec3f> pts;
  for (unsigned p : cells.points()) pts.push_back(cells.point(p));
  std::vector<Vec3u> tris;
  for (unsigned t : cells.triangles())
    if (!holes.count({(t / 2) % nx, (t / 2) / nx})) tris.push_back(cells.triangle(t));
  if (reversed) std::reverse(tris.begin(), tris.end());
  g.raw = makeMesh(pts, tris);
  g.raw->createEdgeFeatures();
  g.raw->createChartIdxArray(0);
  for (unsigned t : g.raw->triangles()) g.raw->setChartIdx(t, 0, 1);
  g.mesh = wrap(g.raw);
  return g;
}

// Marks both halves of the grid line y = row from x = i0 to x = i1 as cut.
void cutRow(const PlanarGrid& g, unsigned row, unsigned i0, unsigned i1) {
  const std::vector<unsigned> cut = horizontalCut(Grid{g.nx, g.ny, g.raw}, row, i0, i1);
  ASSERT_EQ(cut.size(), 2 * std::size_t(i1 - i0));
  for (unsigned e : cut) g.raw->addEdgeFeature(e, kCut);
}

// Every loop is a closed chain of half-edges (each ends where the next starts), no half-edge is in
// two loops, and together they hold exactly the expected half-edges.
void expectClosedLoopsCovering(const IRawMesh& m, const Loops& loops, const std::set<unsigned>& expected) {
  std::set<unsigned> seen;
  for (const auto& loop : loops) {
    ASSERT_FALSE(loop.empty());
    for (std::size_t i = 0; i < loop.size(); ++i) {
      EXPECT_EQ(m.edgeEnd(loop[i]), m.edgeStart(loop[(i + 1) % loop.size()])) << "loop breaks after " << i;
      EXPECT_TRUE(seen.insert(loop[i]).second) << "half-edge " << loop[i] << " walked twice";
    }
  }
  EXPECT_EQ(seen, expected);
}

std::set<unsigned> borderHalfEdges(const IRawMesh& m, const std::vector<unsigned>& triangles) {
  std::set<unsigned> s;
  for (unsigned t : triangles)
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e)
      if (m.boundaryEdge(e) || m.checkEdgeFeature(e, kCut)) s.insert(e);
  return s;
}

void expectNoScratchMarks(const IRawMesh& m) {
  for (unsigned t : m.triangles())
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e) EXPECT_FALSE(m.checkEdgeFeature(e, kScratch)) << e;
}

double loopLength(const IRawMesh& m, const std::vector<unsigned>& loop) {
  double l = 0;
  for (unsigned e : loop) l += m.edgeVector(e).length();
  return l;
}

}  // namespace

// A disc with a small hole: both loops are walked and counted, only the long one is kept, and the
// scratch marks and the update mask are as before.
TEST(ChartBoundaries, DiscWithSmallHole) {
  PlanarGrid g = planarGrid(6, 6, {{2, 3}});
  auto chart = chartOf(g.mesh, 1, g.allTriangles());
  g.raw->setUpdatePointStateFeatureMask(0xFFFFFFFFu);
  // sqrt(35) ~ 5.9 lies between the hole's length 4 and the outer length 24.
  Loops loops;
  int count = -1;
  const int n = collectChartBoundaries(g.mesh, chart, 0, loops, count, 1.0f);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(n, 24);
  EXPECT_DOUBLE_EQ(loopLength(*g.raw, loops[0]), 24.0);
  EXPECT_EQ(g.raw->getUpdatePointStateFeatureMask(), 0xFFFFFFFFu);
  expectNoScratchMarks(*g.raw);

  // With factor 0 both loops are kept; appended after what the list held.
  Loops all{{12345}};
  const int m = collectChartBoundaries(g.mesh, chart, 0, all, count, 0.0f);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(m, 28);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], std::vector<unsigned>{12345});
  all.erase(all.begin());
  expectClosedLoopsCovering(*g.raw, all, borderHalfEdges(*g.raw, chart->triangles));
  // A disc with one border and factor 0 yields its loop.
  PlanarGrid disc = planarGrid(3, 2);
  Loops one;
  EXPECT_EQ(
      collectChartBoundaries(disc.mesh, chartOf(disc.mesh, 1, disc.allTriangles()), 0, one, count, 0.0f), 10);
  EXPECT_EQ(count, 1);
}

TEST(ChartBoundaries, ClosedChartHasNoLoop) {
  auto raw =
      makeMesh({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
               {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}});
  raw->createEdgeFeatures();
  raw->createChartIdxArray(0);
  for (unsigned t : raw->triangles()) raw->setChartIdx(t, 0, 1);
  auto mesh = wrap(raw);
  Loops loops;
  int count = -1;
  EXPECT_EQ(collectChartBoundaries(mesh, chartOf(mesh, 1, {0, 1, 2, 3, 4, 5, 6, 7}), 0, loops, count, 0.0f),
            0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(loops.empty());
  EXPECT_EQ(collectChartBoundaries(nullptr, nullptr, 0, loops, count, 0.0f), 0);
  EXPECT_EQ(count, 0);
}

// A slit cut on both halves of its edges is one out-and-back loop, also where it passes an interior
// point between its ends; where it reaches the border it joins the outer loop.
// Both triangle orders, so that either half of the slit comes last among a point's back references.
TEST(ChartBoundaries, SlitCutOnBothHalves) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    PlanarGrid inner = planarGrid(4, 4, {}, reversed);
    cutRow(inner, 2, 1, 3);
    auto chart = chartOf(inner.mesh, 1, inner.allTriangles());
    Loops loops;
    int count = 0;
    EXPECT_EQ(collectChartBoundaries(inner.mesh, chart, 0, loops, count, 0.0f), 16 + 4);
    EXPECT_EQ(count, 2);
    expectClosedLoopsCovering(*inner.raw, loops, borderHalfEdges(*inner.raw, chart->triangles));
    for (const auto& loop : loops) EXPECT_TRUE(loop.size() == 16 || loop.size() == 4) << loop.size();
    expectNoScratchMarks(*inner.raw);
    // The cut marks stay.
    EXPECT_TRUE(inner.raw->checkEdgeFeature(inner.edge(1, 2, 2, 2), kCut));

    PlanarGrid touching = planarGrid(4, 4, {}, reversed);
    cutRow(touching, 2, 0, 2);
    auto chart2 = chartOf(touching.mesh, 1, touching.allTriangles());
    Loops joined;
    EXPECT_EQ(collectChartBoundaries(touching.mesh, chart2, 0, joined, count, 0.0f), 20);
    EXPECT_EQ(count, 1);
    expectClosedLoopsCovering(*touching.raw, joined, borderHalfEdges(*touching.raw, chart2->triangles));

    // getChartBoundaryLoop alone: from one half of the inner slit, the other three of its half-edges.
    std::vector<unsigned> loop{777};
    std::set<unsigned> candidates{inner.edge(1, 2, 2, 2), 5};
    const double length = getChartBoundaryLoop(inner.mesh, inner.edge(1, 2, 2, 2), loop, candidates);
    EXPECT_DOUBLE_EQ(length, 4.0);
    ASSERT_EQ(loop.size(), 5u);
    EXPECT_EQ(loop[0], 777u);
    EXPECT_EQ(std::set<unsigned>(loop.begin() + 1, loop.end()),
              (std::set<unsigned>{inner.edge(1, 2, 2, 2), inner.edge(2, 2, 3, 2), inner.edge(3, 2, 2, 2),
                                  inner.edge(2, 2, 1, 2)}));
    EXPECT_EQ(candidates, std::set<unsigned>{5});
    expectNoScratchMarks(*inner.raw);
  }
}

// Two triangles of one chart that meet only at one point: each is a loop of its own, whichever
// order the triangles (and so the point's back references) come in.
TEST(ChartBoundaries, PinchPointLoopsDoNotDependOnTriangleOrder) {
  for (bool swapped : {false, true}) {
    std::vector<Vec3u> tris{{0, 1, 2}, {0, 3, 4}};
    if (swapped) std::swap(tris[0], tris[1]);
    auto raw = makeMesh({{0, 0, 0}, {1, -0.5f, 0}, {1, 0.5f, 0}, {-1, 0.5f, 0}, {-1, -0.5f, 0}}, tris);
    raw->createEdgeFeatures();
    raw->createChartIdxArray(0);
    raw->setChartIdx(0, 0, 1);
    raw->setChartIdx(1, 0, 1);
    auto mesh = wrap(raw);
    Loops loops;
    int count = 0;
    EXPECT_EQ(collectChartBoundaries(mesh, chartOf(mesh, 1, {0, 1}), 0, loops, count, 0.0f), 6);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(loops.size(), 2u);
    for (const auto& loop : loops) {
      ASSERT_EQ(loop.size(), 3u);
      EXPECT_EQ(loop[0] / 3, loop[1] / 3);
      EXPECT_EQ(loop[0] / 3, loop[2] / 3);
    }
    expectClosedLoopsCovering(*raw, loops, borderHalfEdges(*raw, {0, 1}));
  }
}

// Two charts side by side without cut marks between them: the loop of one chart follows its own
// outline and never walks the other chart's half-edges; a listed triangle of another chart is
// dropped.
TEST(ChartBoundaries, LoopStaysInItsChart) {
  PlanarGrid g = planarGrid(4, 2);
  std::vector<unsigned> left, right;
  for (unsigned t : g.raw->triangles()) {
    const bool isLeft = g.raw->point(g.raw->triangle(t).x).x < 2.0f;
    g.raw->setChartIdx(t, 0, isLeft ? 1 : 2);
    (isLeft ? left : right).push_back(t);
  }
  Loops loops;
  int count = 0;
  EXPECT_EQ(collectChartBoundaries(g.mesh, chartOf(g.mesh, 1, left), 0, loops, count, 0.0f), 8);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(loops.size(), 1u);
  std::set<unsigned> outline;
  for (unsigned t : left)
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e) {
      const unsigned twin = g.raw->neighbor(e);
      if (!IRawMesh::regularNeighbor(twin) || g.raw->getChartIdx(twin / 3, 0) != 1) outline.insert(e);
    }
  expectClosedLoopsCovering(*g.raw, loops, outline);

  // Chart 1 listing a triangle of chart 2 as well: that triangle's border half-edges are dropped.
  std::vector<unsigned> mixed = left;
  mixed.push_back(right.back());
  Loops loops2;
  EXPECT_EQ(collectChartBoundaries(g.mesh, chartOf(g.mesh, 1, mixed), 0, loops2, count, 0.0f), 8);
  EXPECT_EQ(loops2, loops);
  expectNoScratchMarks(*g.raw);
}

// A mesh with an edge shared by three triangles: the walk falls back to the back references and
// still ends, with every mark cleared.
TEST(ChartBoundaries, NonManifoldEdgeEnds) {
  auto raw =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  raw->createEdgeFeatures();
  raw->createChartIdxArray(0);
  for (unsigned t : raw->triangles()) raw->setChartIdx(t, 0, 1);
  auto mesh = wrap(raw);
  Loops loops;
  int count = 0;
  collectChartBoundaries(mesh, chartOf(mesh, 1, {0, 1, 2}), 0, loops, count, 0.0f);
  EXPECT_GE(count, 1);
  expectNoScratchMarks(*raw);
  // Without edge features nothing can be marked; the walk still ends.
  auto plain = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  plain->createChartIdxArray(0);
  plain->setChartIdx(0, 0, 1);
  auto plainMesh = wrap(plain);
  Loops l;
  EXPECT_EQ(collectChartBoundaries(plainMesh, chartOf(plainMesh, 1, {0}), 0, l, count, 0.0f), 3);
  EXPECT_EQ(count, 1);
  std::set<unsigned> c;
  std::vector<unsigned> loop;
  EXPECT_EQ(getChartBoundaryLoop(plainMesh, 99, loop, c), 0.0);
  EXPECT_TRUE(loop.empty());
}

// ---- silhouettes ------------------------------------------------------------------------------

namespace {

// Texture coordinates given per corner (so every edge between triangles is a seam unless corners
// share an id), a chart index per triangle, UV triangles built from them.
struct Layout {
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<UVMesh> mesh;
};

Layout layout(const std::vector<Vec3f>& pts, const std::vector<Vec3u>& tris, const std::vector<Vec2f>& coords,
              const std::vector<Vec3u>& corners, const std::vector<unsigned>& chartIds) {
  Layout l;
  l.raw = makeMesh(pts, tris);
  setUVs(*l.raw, 0, coords, corners);
  l.raw->createChartIdxArray(0);
  for (unsigned t = 0; t < chartIds.size(); ++t) l.raw->setChartIdx(t, 0, chartIds[t]);
  l.mesh = wrap(l.raw);
  l.mesh->createUVTriangles(0);
  return l;
}

std::vector<std::shared_ptr<Chart>> chartsOf(const Layout& l) {
  std::map<unsigned, std::vector<unsigned>> byId;
  for (unsigned t : l.raw->triangles()) byId[l.raw->getChartIdx(t, 0)].push_back(t);
  std::vector<std::shared_ptr<Chart>> charts;
  for (auto& [id, tris] : byId) charts.push_back(chartOf(l.mesh, id, tris));
  return charts;
}

std::set<unsigned> setBits(const BitField& b) {
  std::set<unsigned> s;
  for (std::size_t i : b) s.insert(unsigned(i));
  return s;
}

}  // namespace

TEST(ChartSilhouettes, FoldSetsBothHalves) {
  const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  const std::vector<Vec3u> tris{{0, 1, 2}, {1, 3, 2}};
  // One coordinate per point: no seam. Point 3 folded back over the shared edge, or not.
  for (bool folded : {false, true}) {
    const Vec2f p3 = folded ? Vec2f(0.2f, 0.2f) : Vec2f(1.0f, 1.0f);
    Layout l = layout(pts, tris, {{0, 0}, {1, 0}, {0, 1}, p3}, tris, {1, 1});
    BitField edges;
    collectChartSilhouetteEdges(l.mesh, chartsOf(l), 0, edges);
    ASSERT_EQ(edges.size(), 6u);
    std::set<unsigned> expected{0, 2, 3, 4};  // the mesh border
    if (folded) expected.insert({1, 5});      // the shared edge 1-2 from both sides
    EXPECT_EQ(setBits(edges), expected) << folded;
  }
}

// A seam whose UV segments lie inside another UV triangle of the same chart is no silhouette; the
// covering triangle's own outline is, since its corners lie on, not inside, anything.
TEST(ChartSilhouettes, SeamCoveredByOwnChartIsRemoved) {
  const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  const std::vector<Vec3u> tris{{0, 1, 2}, {1, 3, 2}, {4, 5, 6}};
  const std::vector<Vec2f> coords{{0.1f, 0.1f},   {0.3f, 0.1f},   {0.1f, 0.3f},  {0.32f, 0.12f}, {0.4f, 0.4f},
                                  {0.12f, 0.32f}, {-1.0f, -1.0f}, {3.0f, -1.0f}, {-1.0f, 3.0f}};
  const std::vector<Vec3u> corners{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
  // Edge 1 of triangle 0 and edge 5 of triangle 1 are the seam.
  Layout same = layout(pts, tris, coords, corners, {1, 1, 1});
  BitField edges;
  collectChartSilhouetteEdges(same.mesh, chartsOf(same), 0, edges);
  EXPECT_EQ(setBits(edges), (std::set<unsigned>{6, 7, 8}));

  // With the big triangle in another chart nothing of the first two is covered.
  Layout other = layout(pts, tris, coords, corners, {1, 1, 2});
  collectChartSilhouetteEdges(other.mesh, chartsOf(other), 0, edges);
  EXPECT_EQ(setBits(edges), (std::set<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Charts not listed, or listed with an id beyond the unit's chart indices, get no covering test.
  collectChartSilhouetteEdges(same.mesh, {chartOf(same.mesh, 7, {0, 1, 2})}, 0, edges);
  EXPECT_EQ(setBits(edges), (std::set<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // The form that builds the charts itself.
  collectChartSilhouetteEdges(same.mesh, 0, edges);
  EXPECT_EQ(setBits(edges), (std::set<unsigned>{6, 7, 8}));
}

TEST(ChartSilhouettes, DegenerateInput) {
  // A chart collapsed onto one UV point keeps its seams and borders.
  const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  const std::vector<Vec3u> tris{{0, 1, 2}, {1, 3, 2}};
  Layout flat = layout(pts, tris, std::vector<Vec2f>(6, Vec2f(0.5f, 0.5f)), {{0, 1, 2}, {3, 4, 5}}, {1, 1});
  BitField edges;
  collectChartSilhouetteEdges(flat.mesh, chartsOf(flat), 0, edges);
  EXPECT_EQ(edges.size(), 6u);
  // Without UV triangles, and for a unit of 8 or more, the result is a cleared bit set.
  auto raw = makeMesh(pts, tris);
  setCornerUVs(*raw, 0, std::vector<Vec2f>(6, Vec2f(0, 0)));
  auto bare = wrap(raw);
  collectChartSilhouetteEdges(bare, std::vector<std::shared_ptr<Chart>>{}, 0, edges);
  EXPECT_EQ(edges.size(), 6u);
  EXPECT_FALSE(edges.any());
  collectChartSilhouetteEdges(flat.mesh, chartsOf(flat), 9, edges);
  EXPECT_EQ(edges.size(), 6u);
  EXPECT_FALSE(edges.any());
  // An empty mesh gives an empty bit set.
  auto empty = std::make_shared<UVMesh>();
  collectChartSilhouetteEdges(empty, 0, edges);
  EXPECT_EQ(edges.size(), 0u);
  // The seam map form leaves a map unchanged without UV triangles.
  auto seams = std::make_shared<std::map<unsigned, unsigned>>();
  (*seams)[100] = 7;
  collectChartBoundaryEdges(bare, 0, seams, true);
  EXPECT_EQ(seams->size(), 1u);
}

namespace {

// The silhouette evaluated directly: seams and borders, folds by the signs of the UV areas, and the
// covering test against every triangle of the same chart index (no hash). covered counts the
// half-edges the covering removed.
BitField bruteForceSilhouette(const std::shared_ptr<UVMesh>& mesh, unsigned unit, unsigned& covered) {
  const IRawMesh& m = *mesh;
  BitField expected;
  collectChartBoundaryEdges(mesh, unit, expected, true);
  auto uv = [&](unsigned e) { return m.edgeStartTexCoord(e, unit); };
  auto area = [&](unsigned t) { return orbRawMeshTools::calcTexCoordTriArea(mesh, t, unit); };
  for (unsigned t : m.triangles())
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e) {
      if (!m.regularEdge(e)) continue;
      const float a1 = area(t), a2 = area(m.neighbor(e) / 3);
      if ((a1 < 0 && a2 > 0) || (a1 > 0 && a2 < 0) || (a1 < 0 && a2 == 0) || (a1 == 0 && a2 < 0))
        expected.set(e);
    }
  auto inside = [&](const Vec2f& x, unsigned o) {
    const Vec2f p[3] = {uv(3 * o), uv(3 * o + 1), uv(3 * o + 2)};
    float s[3];
    for (unsigned k = 0; k < 3; ++k) {
      const Vec2f& a = p[(k + 1) % 3];
      const Vec2f& b = p[(k + 2) % 3];
      s[k] = (a.x - x.x) * (b.y - x.y) - (a.y - x.y) * (b.x - x.x);
    }
    const float sum = s[0] + s[1] + s[2];
    if (sum == 0) return false;
    const float b0 = s[0] / sum, b1 = s[1] / sum, b2 = s[2] / sum;
    return b0 > 0 && b1 > 0 && b2 > 0 && b0 * b0 + b1 * b1 + b2 * b2 < 1;
  };
  std::map<unsigned, std::vector<unsigned>> byChart;
  for (unsigned o : m.triangles())
    if (!mesh->isTriangleDegenerated(o)) byChart[m.getChartIdx(o, unit)].push_back(o);
  covered = 0;
  for (unsigned t : m.triangles())
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e) {
      if (!expected[e]) continue;
      const Vec2f pts[3] = {uv(e), uv(IRawMesh::nextEdge(e)), (uv(e) + uv(IRawMesh::nextEdge(e))) * 0.5f};
      bool found[3] = {false, false, false};
      for (unsigned o : byChart[m.getChartIdx(t, unit)]) {
        if (o == t) continue;
        for (unsigned k = 0; k < 3; ++k) found[k] = found[k] || inside(pts[k], o);
      }
      if (found[0] && found[1] && found[2]) {
        expected.unset(e);
        ++covered;
      }
    }
  return expected;
}

}  // namespace

// On a large overlapping layout (more than 3000 triangles per chart, several charts overlapping
// each other in UV) the silhouette equals the direct evaluation over all triangle pairs.
TEST(ChartSilhouettes, AgreesWithBruteForceOnOverlappingLayouts) {
  const unsigned nx = 48, ny = 34;          // 3264 triangles
  ChartGrid g = makeChartGrid(nx, ny, 24);  // four blocks of texture coordinates, seams between them
  RawMesh& m = *g.mesh;
  // Shake the texture coordinates (folds and overlaps inside each block) and pull the blocks onto
  // each other.
  std::mt19937 rng(99u);
  std::uniform_real_distribution<float> shake(-0.7f, 0.7f);
  for (auto it = m.texCoordStart(0); it.valid(); ++it) {
    Vec2f& uv = m.texCoord(*it, 0);
    uv = Vec2f(std::fmod(uv.x, 20.0f) + shake(rng), std::fmod(uv.y, 20.0f) + shake(rng));
  }
  m.createChartIdxArray(0);
  for (bool oneChart : {true, false}) {
    for (unsigned t : m.triangles()) m.setChartIdx(t, 0, oneChart ? 1 : 1 + g.blockOfTriangle(t) % 2);
    auto mesh = wrap(g.mesh);
    mesh->createUVTriangles(0);
    BitField edges;
    collectChartSilhouetteEdges(mesh, chartsOf(Layout{g.mesh, mesh}), 0, edges);
    unsigned covered = 0;
    const BitField expected = bruteForceSilhouette(mesh, 0, covered);
    EXPECT_GT(covered, 100u);  // the layout really overlaps
    EXPECT_EQ(setBits(edges), setBits(expected)) << (oneChart ? "one chart" : "two charts");
  }
}

// A real mesh with its own texture coordinates: charts from its UV pieces, silhouette against the
// direct evaluation.
TEST(ChartSilhouettes, RealMeshAgreesWithBruteForce) {
  auto mesh = loadUVMesh("spot.obj");
  if (!mesh) ORBUV_MESH_MISSING("spot.obj");
  mesh->buildNeighborInfo(true, true);
  mesh->createUVTriangles(0);
  mesh->createChartIdxArray(0);
  BitField edges;
  collectChartSilhouetteEdges(mesh, 0, edges);
  unsigned covered = 0;
  const BitField expected = bruteForceSilhouette(mesh, 0, covered);
  EXPECT_TRUE(expected.any());
  EXPECT_EQ(setBits(edges), setBits(expected));
}

// The bunny's holes as one chart: closed loops that hold every border half-edge once.
TEST(ChartBoundaries, RealMeshLoopsAreClosedAndCoverTheBorder) {
  auto raw = loadRawMesh("stanford-bunny.obj", 3, true);
  if (!raw) ORBUV_MESH_MISSING("stanford-bunny.obj");
  raw->createEdgeFeatures();
  raw->createChartIdxArray(0);
  std::vector<unsigned> all;
  for (unsigned t : raw->triangles()) {
    raw->setChartIdx(t, 0, 1);
    all.push_back(t);
  }
  auto mesh = wrap(raw);
  auto chart = chartOf(mesh, 1, all);
  Loops loops;
  int count = 0;
  const int n = collectChartBoundaries(mesh, chart, 0, loops, count, 0.0f);
  const std::set<unsigned> border = borderHalfEdges(*raw, all);
  EXPECT_GT(count, 1);
  EXPECT_EQ(std::size_t(count), loops.size());
  EXPECT_EQ(std::size_t(n), border.size());
  expectClosedLoopsCovering(*raw, loops, border);
  expectNoScratchMarks(*raw);
}

// ---- joining the loops ----------------------------------------------------------------------------

namespace {

// The chart's loops (factor 0) joined; checks that the result is one connected set holding every
// loop edge and that every added half-edge lies in the chart, off the mesh border and off the
// excluded list.
struct Joined {
  bool ok = false;
  std::vector<unsigned> edges, added;
};

Joined joinLoops(const PlanarGrid& g, const std::shared_ptr<Chart>& chart,
                 const std::vector<unsigned>& excluded, std::size_t expectedLoops) {
  Joined j;
  Loops loops;
  int count = 0;
  collectChartBoundaries(g.mesh, chart, 0, loops, count, 0.0f);
  EXPECT_EQ(loops.size(), expectedLoops);
  j.ok = connectChartBoundaries(g.mesh, chart, loops, j.edges, j.added, excluded, nullptr);
  const std::set<unsigned> result(j.edges.begin(), j.edges.end());
  for (const auto& loop : loops)
    for (unsigned e : loop) EXPECT_TRUE(result.count(e)) << e;
  std::vector<std::vector<unsigned>> strings;
  orbRawMeshTools::computeConnectedEdgeStrings(g.raw, j.edges, strings);
  EXPECT_EQ(strings.size(), 1u);
  const std::set<unsigned> inChart = [&] {
    std::set<unsigned> s;
    for (unsigned t : chart->triangles)
      for (unsigned e = 3 * t; e < 3 * t + 3; ++e) s.insert(e);
    return s;
  }();
  const std::set<unsigned> off(excluded.begin(), excluded.end());
  for (unsigned e : j.added) {
    EXPECT_TRUE(inChart.count(e)) << e;
    EXPECT_FALSE(off.count(e)) << e;
    EXPECT_FALSE(g.raw->boundaryEdge(e)) << e;
    EXPECT_TRUE(result.count(e)) << e;
  }
  return j;
}

}  // namespace

// A disc with a hole: the hole is joined to the outer border inside the chart.
TEST(ChartBoundaries, ConnectJoinsTheHoleToTheBorder) {
  PlanarGrid g = planarGrid(6, 6, {{3, 3}});
  auto chart = chartOf(g.mesh, 1, g.allTriangles());
  const Joined j = joinLoops(g, chart, {}, 2);
  EXPECT_TRUE(j.ok);
  EXPECT_FALSE(j.added.empty());
  // Null arguments fail without touching the outputs.
  std::vector<unsigned> edges{1}, added{2};
  EXPECT_FALSE(connectChartBoundaries(nullptr, chart, {}, edges, added, {}, nullptr));
  EXPECT_FALSE(connectChartBoundaries(g.mesh, nullptr, {}, edges, added, {}, nullptr));
  EXPECT_EQ(edges, std::vector<unsigned>{1});
  EXPECT_EQ(added, std::vector<unsigned>{2});
}

// Excluded half-edges and the other chart's triangles are never walked: with the ways up, left and
// right from the hole excluded, the hole is joined to the bottom border, inside its own chart.
TEST(ChartBoundaries, ConnectAvoidsExcludedEdgesAndOtherCharts) {
  PlanarGrid g = planarGrid(8, 6, {{2, 3}});
  std::vector<unsigned> left;
  for (unsigned t : g.raw->triangles()) {
    const bool isLeft = g.raw->point(g.raw->triangle(t).x).x < 5.0f;
    g.raw->setChartIdx(t, 0, isLeft ? 1 : 2);
    if (isLeft) left.push_back(t);
  }
  // The chart border x = 5 is cut on both sides, as a segmentation leaves it.
  for (unsigned j = 0; j < 6; ++j)
    for (unsigned e : {g.edge(5, j, 5, j + 1), g.edge(5, j + 1, 5, j)}) g.raw->addEdgeFeature(e, kCut);
  auto chart = chartOf(g.mesh, 1, left);
  std::vector<unsigned> excluded;
  for (unsigned t : left)
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e)
      for (unsigned p : {g.raw->edgeStart(e), g.raw->edgeEnd(e)}) {
        const Vec3f& q = g.raw->point(p);
        if (q.y >= 5.0f || q.x >= 4.0f || q.x <= 1.0f) {
          excluded.push_back(e);
          break;
        }
      }
  const Joined j = joinLoops(g, chart, excluded, 2);
  EXPECT_TRUE(j.ok);
  ASSERT_FALSE(j.added.empty());
  for (unsigned e : j.added) EXPECT_LT(g.raw->point(g.raw->edgeEnd(e)).y, 4.0f);
}

// Two triangles of one chart apart from each other, every half-edge of the chart excluded: there
// is nothing inside the chart to walk on, so the loops stay apart instead of being joined through
// the other chart's triangles.
TEST(ChartBoundaries, ConnectWithNothingToWalkOn) {
  PlanarGrid g = planarGrid(3, 1);
  // The lower triangle of cell 0 and the upper triangle of cell 2 share no point.
  const std::vector<unsigned> tris{0, 5};
  for (unsigned t : g.raw->triangles()) g.raw->setChartIdx(t, 0, 2);
  for (unsigned t : tris) g.raw->setChartIdx(t, 0, 1);
  auto chart = chartOf(g.mesh, 1, tris);
  Loops loops;
  int count = 0;
  collectChartBoundaries(g.mesh, chart, 0, loops, count, 0.0f);
  ASSERT_EQ(loops.size(), 2u);
  std::vector<unsigned> edges, added{9}, excluded;
  for (unsigned t : tris)
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e) excluded.push_back(e);
  EXPECT_TRUE(connectChartBoundaries(g.mesh, chart, loops, edges, added, excluded, nullptr));
  EXPECT_EQ(added, std::vector<unsigned>{9});
  std::set<unsigned> expected;
  for (const auto& loop : loops)
    for (unsigned e : loop) {
      expected.insert(e);
      if (g.raw->regularEdge(e)) expected.insert(g.raw->neighbor(e));
    }
  EXPECT_EQ(std::set<unsigned>(edges.begin(), edges.end()), expected);
}

// The UV mesh's own search arrays are used when it has them.
TEST(ChartBoundaries, ConnectUsesTheMeshArraysWhenPresent) {
  PlanarGrid g = planarGrid(6, 6, {{3, 3}});
  auto chart = chartOf(g.mesh, 1, g.allTriangles());
  const Joined without = joinLoops(g, chart, {}, 2);
  ASSERT_TRUE(g.mesh->createPointGeodesicValue());
  ASSERT_TRUE(g.mesh->createPointPredecessor());
  const Joined with = joinLoops(g, chart, {}, 2);
  EXPECT_TRUE(with.ok);
  EXPECT_EQ(with.edges, without.edges);
  EXPECT_EQ(with.added, without.added);
  // The search wrote its distances into the mesh's array: the outer loop (the string of the smallest
  // half-edge) searched from its points.
  EXPECT_EQ(g.mesh->getPointGeodesicValue(g.point(0, 0)), 0.0f);
}
