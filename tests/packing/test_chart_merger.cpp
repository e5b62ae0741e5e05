// The chart merger: candidate rules, fit and snap, re-flattening with the seam pinned, undo of a
// merge that folds, welding of cut edges, renumbering, and properties of merges on a real mesh (no
// new overlap inside a chart, every triangle in one chart, fixed charts and pins untouched).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/TestSupport.h"
#include "merge_test_layouts.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/packing/ChartMerger.h"
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "packing_test_checks.h"

using namespace orb::uv;
using orb::test::RawMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec2d = orb::math::Vec2<double>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

namespace {

using merge_test::ChartOfCell;
using merge_test::kUnit;
using merge_test::Layout;
using merge_test::makeLayout;
using merge_test::UVOf;

// The true layout: every point at its 3D position.
Vec2f flat(unsigned, unsigned i, unsigned j) { return Vec2f(float(i), float(j)); }

// The similarity of the fit tests: 37 degrees, half size, moved.
Vec2f similarity(const Vec2f& p) {
  const double a = 37.0 * M_PI / 180.0, s = 0.5;
  return Vec2f(float(s * (std::cos(a) * p.x - std::sin(a) * p.y) + 3.0),
               float(s * (std::sin(a) * p.x + std::cos(a) * p.y) - 2.0));
}

std::shared_ptr<orbChartMerger> makeMerger(const Layout& l, unsigned mode) {
  auto merger = std::make_shared<orbChartMerger>();
  merger->setRawMeshAndTexUnit(l.mesh, kUnit);
  merger->setMergeMode(mode);
  return merger;
}

// Chart ids 1..n in list order, an empty chart 0 in front, every valid triangle in exactly one
// chart whose id is its chart index, and every chart's UV points used by its triangles.
void expectConsistentList(const Layout& l) {
  ASSERT_FALSE(l.charts.empty());
  EXPECT_EQ(l.charts[0]->id, 0u);
  EXPECT_TRUE(l.charts[0]->triangles.empty());
  std::vector<int> owner(l.raw->triangleSlots(), -1);
  for (unsigned k = 1; k < l.charts.size(); ++k) {
    const Chart& c = *l.charts[k];
    EXPECT_EQ(c.id, k);
    EXPECT_FALSE(c.triangles.empty());
    std::set<unsigned> used;
    for (unsigned t : c.triangles) {
      ASSERT_LT(t, owner.size());
      EXPECT_EQ(owner[t], -1) << "triangle " << t << " in two charts";
      owner[t] = int(k);
      EXPECT_EQ(l.raw->getChartIdx(t, kUnit), k);
      for (unsigned q = 0; q < 3; ++q) used.insert(l.mesh->edgeUVPoint(3 * t + q, kUnit));
    }
    EXPECT_EQ(c.uvPoints, used) << "chart " << k;
  }
  for (unsigned t : l.raw->triangles()) EXPECT_NE(owner[t], -1) << "triangle " << t << " in no chart";
}

// Bit patterns of the texture coordinates at every corner of the triangles.
std::vector<std::array<std::uint32_t, 2>> cornerBits(const Layout& l,
                                                     const std::vector<unsigned>& triangles) {
  std::vector<std::array<std::uint32_t, 2>> bits;
  for (unsigned t : triangles)
    for (unsigned k = 0; k < 3; ++k) {
      const Vec2f p = l.uv(3 * t + k);
      std::array<std::uint32_t, 2> b;
      std::memcpy(&b[0], &p.x, 4);
      std::memcpy(&b[1], &p.y, 4);
      bits.push_back(b);
    }
  return bits;
}

std::vector<Vec3u> texCoordIds(const Layout& l, const std::vector<unsigned>& triangles) {
  std::vector<Vec3u> ids;
  for (unsigned t : triangles) ids.push_back(l.raw->texCoordTriIndices(t, kUnit));
  return ids;
}

// Pairs of UV triangles of the same chart whose interiors overlap (separating axes, written apart
// from the library's overlap test). Triangles without UV area take no part.
std::set<std::pair<unsigned, unsigned>> overlapsInsideCharts(const orb::geometry::IRawMesh& m,
                                                             unsigned unit) {
  struct Tri {
    unsigned id, chart;
    std::array<Vec2d, 3> p;
    double minX, minY, maxX, maxY;
  };
  std::vector<Tri> tris;
  for (unsigned t : m.triangles()) {
    Tri tri;
    tri.id = t;
    if (!packing_check::uvTriangle(m, t, unit, tri.p) || !(std::fabs(packing_check::signedArea(tri.p)) > 0.0))
      continue;
    tri.chart = m.getChartIdx(t, unit);
    tri.minX = std::min({tri.p[0].x, tri.p[1].x, tri.p[2].x});
    tri.maxX = std::max({tri.p[0].x, tri.p[1].x, tri.p[2].x});
    tri.minY = std::min({tri.p[0].y, tri.p[1].y, tri.p[2].y});
    tri.maxY = std::max({tri.p[0].y, tri.p[1].y, tri.p[2].y});
    tris.push_back(tri);
  }
  // Per chart, a sweep over x.
  std::map<unsigned, std::vector<const Tri*>> byChart;
  for (const Tri& t : tris) byChart[t.chart].push_back(&t);
  std::set<std::pair<unsigned, unsigned>> found;
  for (auto& entry : byChart) {
    std::vector<const Tri*>& list = entry.second;
    std::sort(list.begin(), list.end(), [](const Tri* a, const Tri* b) { return a->minX < b->minX; });
    double extent = 0.0;
    for (const Tri* t : list) extent = std::max({extent, t->maxX - t->minX, t->maxY - t->minY});
    const double tolerance = 1e-6 * extent;
    for (std::size_t a = 0; a < list.size(); ++a)
      for (std::size_t b = a + 1; b < list.size() && list[b]->minX < list[a]->maxX; ++b) {
        const Tri& ta = *list[a];
        const Tri& tb = *list[b];
        if (ta.maxY <= tb.minY || tb.maxY <= ta.minY) continue;
        if (packing_check::interiorsOverlap(ta.p, tb.p, tolerance))
          found.insert({std::min(ta.id, tb.id), std::max(ta.id, tb.id)});
      }
  }
  return found;
}

// Grid of 4 x 3 cells: chart 1 the first three columns, chart 2 the last one.
ChartOfCell lastColumn(unsigned nx) {
  return [nx](unsigned i, unsigned) { return i + 1 == nx ? 2u : 1u; };
}

}  // namespace

TEST(ChartMerger, DefaultsCopyAndClone) {
  orbChartMerger a;
  EXPECT_EQ(a.getMergeMode(), 0u);
  EXPECT_EQ(a.getMaxChartSize(), 0xFFFFFFFFu);
  EXPECT_EQ(a.getChartParametrizationStrategy(), nullptr);
  EXPECT_EQ(a.getTextureUnit(), kInvalidId);

  a.setMergeMode(orbChartMerger::ReparametrizeMerged);
  a.enableMergeMode(orbChartMerger::AllowPartialBoundary, true);
  a.enableMergeMode(orbChartMerger::SkipOverlapCheck, true);
  a.enableMergeMode(orbChartMerger::SkipOverlapCheck, false);
  EXPECT_EQ(a.getMergeMode(), 0xAu);
  a.setMaxChartSize(40);
  auto lscm = std::make_shared<LSCMParametrization>();
  a.setChartParametrizationStrategy(lscm);
  EXPECT_EQ(a.getChartParametrizationStrategy(), lscm);

  Layout l = makeLayout(4, 3, lastColumn(4), flat);
  a.setRawMeshAndTexUnit(l.mesh, kUnit);
  a.setFixedChartIds(std::set<unsigned>{1});
  a.mergeCharts(l.charts);
  ASSERT_FALSE(a.getUnmergedChartIds().empty());

  for (const std::shared_ptr<ChartMergingStrategy>& copy :
       {std::shared_ptr<ChartMergingStrategy>(std::make_shared<orbChartMerger>(a)), a.clone()}) {
    auto c = std::dynamic_pointer_cast<orbChartMerger>(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getMergeMode(), 0xAu);
    EXPECT_EQ(c->getMaxChartSize(), 40u);
    ASSERT_NE(c->getChartParametrizationStrategy(), nullptr);
    EXPECT_NE(c->getChartParametrizationStrategy(), lscm);
    EXPECT_NE(std::dynamic_pointer_cast<LSCMParametrization>(c->getChartParametrizationStrategy()), nullptr);
    EXPECT_EQ(c->getRawMesh(), nullptr);
    EXPECT_EQ(c->getTextureUnit(), kInvalidId);
    EXPECT_TRUE(c->getFixedCharts().empty());
    EXPECT_TRUE(c->getUnmergedChartIds().empty());
  }
}

// Chart 2 (the last column) holds the layout of the true grid under a known similarity; its right
// column lies on the mesh border, so its points there are inside the chart. Merged by the fit
// (AllowInteriorVertices), by re-flattening with the seam pinned (also ReparametrizeMerged), and by
// the fit again when re-flattening is asked for but no parametrization is set.
TEST(ChartMerger, FitAndSnapPutTheChartOnTheTrueLayout) {
  struct Case {
    const char* name;
    unsigned mode;
    bool withParametrization;
  };
  const Case cases[] = {
      {"fit", orbChartMerger::AllowInteriorVertices, false},
      {"reflatten", orbChartMerger::AllowInteriorVertices | orbChartMerger::ReparametrizeMerged, true},
      {"reflatten without strategy",
       orbChartMerger::AllowInteriorVertices | orbChartMerger::ReparametrizeMerged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned nx = 4, ny = 3;
    Layout l = makeLayout(nx, ny, lastColumn(nx), [](unsigned chart, unsigned i, unsigned j) {
      return chart == 2 ? similarity(flat(chart, i, j)) : flat(chart, i, j);
    });
    auto merger = makeMerger(l, c.mode);
    if (c.withParametrization)
      merger->setChartParametrizationStrategy(std::make_shared<LSCMParametrization>());
    EXPECT_EQ(merger->mergeCharts(l.charts), 0u);
    EXPECT_TRUE(merger->getUnmergedChartIds().empty());
    ASSERT_EQ(l.charts.size(), 2u);
    expectConsistentList(l);

    for (unsigned t : l.raw->triangles())
      for (unsigned k = 0; k < 3; ++k) {
        const Vec3f p = l.position(3 * t + k);
        const Vec2f uv = l.uv(3 * t + k);
        EXPECT_NEAR(uv.x, p.x, 1e-5) << "corner " << 3 * t + k;
        EXPECT_NEAR(uv.y, p.y, 1e-5) << "corner " << 3 * t + k;
      }
    // The seam is closed: every point has one UV point.
    for (unsigned j = 0; j <= ny; ++j) {
      std::set<unsigned> uvs;
      for (unsigned e : l.raw->backRefs(l.point(nx - 1, j))) uvs.insert(l.mesh->edgeUVPoint(e, kUnit));
      EXPECT_EQ(uvs.size(), 1u) << "seam point " << j;
    }
    EXPECT_FALSE(l.mesh->hasPinnedUVPoints(kUnit));
    EXPECT_TRUE(l.mesh->validateUVPoints(kUnit));
  }
}

// Chart 2 hinged back over chart 1 (its UVs mirrored about the seam): the fit keeps it there, the
// overlap undoes the merge bit for bit; without the overlap test it merges.
TEST(ChartMerger, AFoldIsUndone) {
  const unsigned nx = 4, ny = 3;
  const UVOf hinged = [](unsigned chart, unsigned i, unsigned j) {
    return chart == 2 ? Vec2f(float(2 * (nx - 1)) - float(i), float(j)) : flat(chart, i, j);
  };
  {
    Layout l = makeLayout(nx, ny, lastColumn(nx), hinged);
    const std::vector<unsigned> b = l.charts[2]->triangles;
    const auto bits = cornerBits(l, b);
    const auto ids = texCoordIds(l, b);
    const unsigned coords = l.raw->numTexCoords(kUnit);
    auto merger = makeMerger(l, orbChartMerger::AllowInteriorVertices);
    EXPECT_EQ(merger->mergeCharts(l.charts), orbChartMerger::kOverlapUndone);
    EXPECT_EQ(merger->getUnmergedChartIds(), std::set<unsigned>{2});
    ASSERT_EQ(l.charts.size(), 3u);
    EXPECT_EQ(l.charts[2]->triangles, b);
    for (unsigned t : b) EXPECT_EQ(l.chartOfTriangle(t), 2u);
    EXPECT_EQ(cornerBits(l, b), bits);
    EXPECT_EQ(texCoordIds(l, b), ids);
    EXPECT_EQ(l.raw->numTexCoords(kUnit), coords);
    expectConsistentList(l);
  }
  {
    Layout l = makeLayout(nx, ny, lastColumn(nx), hinged);
    auto merger = makeMerger(l, orbChartMerger::AllowInteriorVertices | orbChartMerger::SkipOverlapCheck);
    EXPECT_EQ(merger->mergeCharts(l.charts), 0u);
    EXPECT_EQ(l.charts.size(), 2u);
    expectConsistentList(l);
  }
}

namespace {

// A re-flattening that folds: it gives every corner of the chart a new texture coordinate (as the
// conformal map does for shared ones) and throws every free UV point onto the first column of the
// grid, under chart 1.
class FoldingParametrization : public ChartParametrizationStrategy {
 public:
  std::shared_ptr<ChartParametrizationStrategy> clone() const override {
    return std::make_shared<FoldingParametrization>();
  }
  using ChartParametrizationStrategy::apply;
  unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter>) override {
    ++calls;
    for (unsigned t : chart->triangles) {
      Vec3u ids = mesh->texCoordTriIndices(t, textureUnit);
      for (unsigned k = 0; k < 3; ++k) {
        Vec2f p = mesh->texCoord(ids[k], textureUnit);
        if (!mesh->isUVPointPinned(mesh->edgeUVPoint(3 * t + k, textureUnit), textureUnit))
          p = Vec2f(0.5f, 0.5f + 0.1f * float(k));
        ids[k] = mesh->addTexCoord(p, textureUnit);
      }
      mesh->setTexCoordIndices(t, ids, textureUnit, false);
    }
    return 0;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  unsigned calls = 0;
};

}  // namespace

// An undone re-flattening restores the texture-coordinate ids and positions of every corner and
// removes the coordinates it added; the seam pins are gone again.
TEST(ChartMerger, UndoneReflatteningIsBitIdentical) {
  const unsigned nx = 4, ny = 3;
  Layout l = makeLayout(nx, ny, lastColumn(nx), [](unsigned chart, unsigned i, unsigned j) {
    return chart == 2 ? similarity(flat(chart, i, j)) : flat(chart, i, j);
  });
  const std::vector<unsigned> b = l.charts[2]->triangles;
  const auto bits = cornerBits(l, b);
  const auto ids = texCoordIds(l, b);
  const unsigned coords = l.raw->numTexCoords(kUnit);
  auto merger = makeMerger(l, orbChartMerger::AllowInteriorVertices | orbChartMerger::ReparametrizeMerged);
  auto folding = std::make_shared<FoldingParametrization>();
  merger->setChartParametrizationStrategy(folding);
  EXPECT_EQ(merger->mergeCharts(l.charts), orbChartMerger::kOverlapUndone);
  EXPECT_EQ(folding->calls, 1u);
  EXPECT_EQ(cornerBits(l, b), bits);
  EXPECT_EQ(texCoordIds(l, b), ids);
  EXPECT_EQ(l.raw->numTexCoords(kUnit), coords);
  EXPECT_FALSE(l.mesh->hasPinnedUVPoints(kUnit));
  EXPECT_TRUE(l.charts[2]->pinnedUVPoints.empty());
  expectConsistentList(l);
}

// Which charts may be merged away.
TEST(ChartMerger, CandidateRules) {
  const unsigned nx = 4, ny = 3;
  const unsigned all = orbChartMerger::AllowInteriorVertices | orbChartMerger::AllowPartialBoundary;

  // No chart passes the tests: result 1, and the list is only renumbered (chart ids 1 and 3 of a
  // list whose chart 2 has no triangles become 1 and 2).
  struct NoCandidate {
    const char* name;
    std::function<void(Layout&, orbChartMerger&)> setup;
  };
  const NoCandidate none[] = {
      {"all pinned",
       [](Layout& l, orbChartMerger&) {
         for (unsigned uv = 0; uv <= l.mesh->maxUVPointId(); ++uv)
           if (l.mesh->isUVPointUsed(uv, kUnit)) l.mesh->setUVPointPinned(uv, true, kUnit);
         for (auto& c : l.charts) utils::updatePinnedVertices(l.mesh, c, kUnit);
       }},
      {"all fixed",
       [](Layout&, orbChartMerger& m) {
         m.setFixedChartIds(std::set<unsigned>{1, 3});
       }},
      {"all too large", [](Layout&, orbChartMerger& m) { m.setMaxChartSize(5); }},
  };
  for (const NoCandidate& c : none) {
    SCOPED_TRACE(c.name);
    // Chart 1 the first column, chart 3 the others; no chart 2.
    Layout l = makeLayout(
        nx, ny, [](unsigned i, unsigned) { return i == 0 ? 1u : 3u; }, flat);
    ASSERT_EQ(l.charts.size(), 4u);
    const auto bits = cornerBits(l, l.charts[1]->triangles);
    auto merger = makeMerger(l, all);
    c.setup(l, *merger);
    EXPECT_EQ(merger->mergeCharts(l.charts), orbChartMerger::kNoCandidate);
    EXPECT_TRUE(merger->getUnmergedChartIds().empty());
    ASSERT_EQ(l.charts.size(), 3u);
    expectConsistentList(l);
    EXPECT_EQ(l.charts[1]->triangles.size(), 2u * ny);
    EXPECT_EQ(cornerBits(l, l.charts[1]->triangles), bits);
  }
  {
    SCOPED_TRACE("all empty");
    Layout l = makeLayout(nx, ny, lastColumn(nx), flat);
    ChartList empty = {std::make_shared<Chart>(0, l.mesh, kUnit), std::make_shared<Chart>(1, l.mesh, kUnit)};
    auto merger = makeMerger(l, all);
    EXPECT_EQ(merger->mergeCharts(empty), orbChartMerger::kNoCandidate);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0]->id, 0u);
  }

  // The largest chart is never merged away while no chart is fixed; two charts of the largest area
  // both stay. With a fixed chart the largest may go: chart 1 joins the fixed last column.
  {
    Layout l = makeLayout(
        nx, ny, [](unsigned i, unsigned) { return i < 2 ? 1u : 2u; }, flat);
    auto merger = makeMerger(l, all);
    EXPECT_EQ(merger->mergeCharts(l.charts), orbChartMerger::kNoCandidate);
    EXPECT_EQ(l.charts.size(), 3u);
  }
  {
    Layout l = makeLayout(nx, ny, lastColumn(nx), flat);
    const auto fixedBits = cornerBits(l, l.charts[2]->triangles);
    auto merger = makeMerger(l, all);
    merger->setFixedChartIds(std::set<unsigned>{2});
    EXPECT_EQ(merger->mergeCharts(l.charts), 0u);
    ASSERT_EQ(l.charts.size(), 2u);
    expectConsistentList(l);
    // The fixed chart received the other one and did not move: its corners come first in its list.
    const std::vector<unsigned> first(l.charts[1]->triangles.begin(),
                                      l.charts[1]->triangles.begin() + 2 * ny);
    EXPECT_EQ(cornerBits(l, first), fixedBits);
  }

  // A chart with a point inside it (its border column on the mesh border) is refused without
  // AllowInteriorVertices.
  {
    Layout l = makeLayout(nx, ny, lastColumn(nx), flat);
    auto merger = makeMerger(l, 0);
    EXPECT_EQ(merger->mergeCharts(l.charts), orbChartMerger::kRefused);
    EXPECT_EQ(merger->getUnmergedChartIds(), std::set<unsigned>{2});
    EXPECT_EQ(l.charts.size(), 3u);
  }

  // A middle column sharing half its border with each neighbour (the left one pinned, the right one
  // the largest, so only the middle one is tried) stays without AllowPartialBoundary and joins the
  // lower id of the two equal seams with it.
  for (const bool partial : {false, true}) {
    SCOPED_TRACE(partial ? "partial boundary" : "whole boundary");
    Layout l = makeLayout(
        6, ny, [](unsigned i, unsigned) { return i < 2 ? 1u : (i == 2 ? 2u : 3u); }, flat);
    const unsigned corner = l.raw->backRefs(l.point(0, 0))[0];
    l.mesh->setUVPointPinned(l.mesh->edgeUVPoint(corner, kUnit), true, kUnit);
    utils::updatePinnedVertices(l.mesh, l.charts[1], kUnit);
    ASSERT_EQ(l.charts[1]->pinnedUVPoints.size(), 1u);
    const auto pinnedBits = cornerBits(l, l.charts[1]->triangles);
    auto merger = makeMerger(l, partial ? unsigned(orbChartMerger::AllowPartialBoundary) : 0u);
    EXPECT_EQ(merger->mergeCharts(l.charts), 0u);
    expectConsistentList(l);
    if (!partial) {
      EXPECT_EQ(merger->getUnmergedChartIds(), std::set<unsigned>{2});
      EXPECT_EQ(l.charts.size(), 4u);
    } else {
      EXPECT_TRUE(merger->getUnmergedChartIds().empty());
      ASSERT_EQ(l.charts.size(), 3u);
      EXPECT_EQ(l.charts[1]->triangles.size(), 3u * 2 * ny);
      const std::vector<unsigned> first(l.charts[1]->triangles.begin(),
                                        l.charts[1]->triangles.begin() + 2 * 2 * ny);
      EXPECT_EQ(cornerBits(l, first), pinnedBits);
      EXPECT_EQ(l.charts[1]->pinnedUVPoints.size(), 1u);
      EXPECT_TRUE(l.mesh->isUVPointPinned(l.mesh->edgeUVPoint(corner, kUnit), kUnit));
    }
  }
}

// A seam point whose neighbour corners are missing from the neighbour's point set gives no
// correspondence: the chart is left as it is.
TEST(ChartMerger, NoCorrespondenceLeavesTheChart) {
  const unsigned nx = 4, ny = 3;
  Layout l = makeLayout(nx, ny, lastColumn(nx), [](unsigned chart, unsigned i, unsigned j) {
    return chart == 2 ? similarity(flat(chart, i, j)) : flat(chart, i, j);
  });
  const unsigned corner = l.raw->findEdge(l.point(nx - 1, 1), l.point(nx - 2, 1));
  ASSERT_NE(corner, kInvalidId);
  ASSERT_EQ(l.chartOfTriangle(corner / 3), 1u);
  l.charts[1]->uvPoints.erase(l.mesh->edgeUVPoint(corner, kUnit));
  const auto bits = cornerBits(l, l.charts[2]->triangles);
  auto merger = makeMerger(l, orbChartMerger::AllowInteriorVertices);
  EXPECT_EQ(merger->mergeCharts(l.charts), 0u);
  EXPECT_EQ(merger->getUnmergedChartIds(), std::set<unsigned>{2});
  ASSERT_EQ(l.charts.size(), 3u);
  EXPECT_EQ(cornerBits(l, l.charts[2]->triangles), bits);
}

// The segmentation's cut edges to merge: the two sides of a cut inside one chart, at the same UVs,
// are welded into one UV point per point, unless the chart is fixed or a side is pinned.
TEST(ChartMerger, CutEdgesAreWelded) {
  const unsigned nx = 4, ny = 4;
  for (const int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant == 0 ? "free" : (variant == 1 ? "fixed" : "pinned"));
    // One chart whose texture coordinates are cut along the line y = 2 from x = 1 to 3.
    auto raw = std::make_shared<RawMesh>(3);
    orb::test::addGrid(*raw, nx, ny);
    raw->buildNeighborInfo(true, true);
    raw->createTexCoords(kUnit);
    std::map<std::pair<unsigned, int>, unsigned> ids;
    for (unsigned t = 0; t < raw->triangleSlots(); ++t) {
      const bool below = (t / 2) / nx < 2;
      Vec3u corner;
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned p = raw->triangle(t)[k], i = p % (nx + 1), j = p / (nx + 1);
        const int side = (j == 2 && i >= 1 && i <= 3 && below) ? 1 : 0;
        auto it = ids.find({p, side});
        if (it == ids.end())
          it = ids.emplace(std::make_pair(p, side), raw->addTexCoord(Vec2f(float(i), float(j)), kUnit)).first;
        corner[k] = it->second;
      }
      raw->setTexCoordIndices(t, corner, kUnit, false);
    }
    auto mesh = orb::test::wrap(raw);
    mesh->createChartIdxArray(kUnit);
    for (unsigned t = 0; t < raw->triangleSlots(); ++t) mesh->setChartIdx(t, kUnit, 1);
    mesh->createUVTriangles(kUnit, false);
    mesh->createUVPointFeatures(kUnit);
    ChartList charts;
    utils::createCharts(mesh, charts, kUnit);
    std::vector<unsigned> cut;
    for (unsigned i = 1; i < 3; ++i) {
      const unsigned a = orb::test::gridPoint(nx, i, 2), b = orb::test::gridPoint(nx, i + 1, 2);
      cut.push_back(raw->findEdge(a, b));
      cut.push_back(raw->findEdge(b, a));
    }
    const auto uvPointsAt = [&](unsigned i) {
      std::set<unsigned> uvs;
      for (unsigned e : raw->backRefs(orb::test::gridPoint(nx, i, 2)))
        uvs.insert(mesh->edgeUVPoint(e, kUnit));
      return uvs.size();
    };
    ASSERT_EQ(uvPointsAt(2), 2u);
    if (variant == 2) mesh->setUVPointPinned(mesh->edgeUVPoint(cut[2], kUnit), true, kUnit);
    orbChartMerger merger;
    merger.setRawMeshAndTexUnit(mesh, kUnit);
    if (variant == 1) merger.setFixedChartIds(std::set<unsigned>{1});
    merger.setCutEdgeToMergeIds(cut);
    merger.mergeCharts(charts);
    EXPECT_EQ(uvPointsAt(2), variant == 0 ? 1u : 2u);
    for (unsigned e = 0; e < 3 * raw->triangleSlots(); ++e) {
      const Vec2f p = raw->edgeStartTexCoord(e, kUnit);
      const Vec3f q = raw->point(raw->edgeStart(e));
      EXPECT_EQ(p.x, q.x);
      EXPECT_EQ(p.y, q.y);
    }
    ASSERT_EQ(charts.size(), 2u);
    std::set<unsigned> used;
    for (unsigned t : charts[1]->triangles)
      for (unsigned k = 0; k < 3; ++k) used.insert(mesh->edgeUVPoint(3 * t + k, kUnit));
    EXPECT_EQ(charts[1]->uvPoints, used);
  }
}

// Merge edges: an empty bit field allows every edge; a sized one with no bit set blocks every edge
// (no seam at all: the chart is refused); one with the seam's half-edges set allows the merge.
TEST(ChartMerger, ValidMergeEdgesGateTheSeam) {
  const unsigned nx = 4, ny = 3;
  for (const int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant);
    Layout l = makeLayout(nx, ny, lastColumn(nx), flat);
    auto merger = makeMerger(l, orbChartMerger::AllowInteriorVertices);
    if (variant == 1) merger->setValidMergeEdges({});
    if (variant == 2) {
      std::vector<unsigned> seam;
      for (unsigned j = 0; j < ny; ++j) {
        const unsigned a = l.point(nx - 1, j), b = l.point(nx - 1, j + 1);
        seam.push_back(l.raw->findEdge(a, b));
        seam.push_back(l.raw->findEdge(b, a));
      }
      merger->setValidMergeEdges(seam);
    }
    const unsigned result = merger->mergeCharts(l.charts);
    if (variant == 1) {
      EXPECT_EQ(result, orbChartMerger::kRefused);
      EXPECT_EQ(l.charts.size(), 3u);
    } else {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(l.charts.size(), 2u);
    }
    expectConsistentList(l);
  }
}

// Layouts that give the fit and the overlap tables nothing sound to work with: every UV at one
// point (mean edge length 0, so cells of size 0), a chart with a NaN UV, huge UVs. The merger
// returns, keeps the list consistent and reports no merge that leaves a non-finite UV.
TEST(ChartMerger, HostileLayouts) {
  const unsigned nx = 4, ny = 3;
  const UVOf layouts[] = {
      [](unsigned, unsigned, unsigned) { return Vec2f(0.0f, 0.0f); },
      [](unsigned chart, unsigned i, unsigned j) {
        return chart == 2 && i == 4 && j == 1 ? Vec2f(NAN, 0.0f) : flat(chart, i, j);
      },
      [](unsigned chart, unsigned i, unsigned j) {
        return Vec2f(float(i) * 1e37f, float(j) * 1e37f + (chart == 2 ? 1e38f : 0.0f));
      },
      [](unsigned chart, unsigned i, unsigned j) {
        return chart == 2 ? Vec2f(float(i) * 1e-30f, float(j) * 1e-30f) : flat(chart, i, j);
      },
  };
  for (unsigned k = 0; k < sizeof(layouts) / sizeof(layouts[0]); ++k)
    for (unsigned mode : {0x4u, 0x6u, 0xDu}) {
      SCOPED_TRACE(k * 100 + mode);
      Layout l = makeLayout(nx, ny, lastColumn(nx), layouts[k]);
      auto merger = makeMerger(l, mode);
      merger->setChartParametrizationStrategy(std::make_shared<LSCMParametrization>());
      merger->mergeCharts(l.charts);
      expectConsistentList(l);
      if (l.charts.size() != 2) continue;
      for (unsigned t : l.raw->triangles())
        for (unsigned q = 0; q < 3; ++q)
          EXPECT_TRUE(std::isfinite(l.uv(3 * t + q).x) && std::isfinite(l.uv(3 * t + q).y));
    }
}

// Without a mesh, with a unit of 8 or more or without UV triangles nothing happens.
TEST(ChartMerger, UnusableInput) {
  orbChartMerger merger;
  ChartList charts;
  EXPECT_EQ(merger.mergeCharts(charts), orbChartMerger::kNoCandidate);
  EXPECT_TRUE(charts.empty());
  Layout l = makeLayout(4, 3, lastColumn(4), flat);
  merger.setRawMeshAndTexUnit(l.mesh, 8);
  EXPECT_EQ(merger.mergeCharts(l.charts), orbChartMerger::kNoCandidate);
  EXPECT_EQ(l.charts.size(), 3u);
  merger.setRawMeshAndTexUnit(l.mesh, 1);
  EXPECT_EQ(merger.mergeCharts(l.charts), orbChartMerger::kNoCandidate);
  EXPECT_EQ(merger.merge(), 1u);
}

// Merges of the charts of a segmented and flattened real mesh in every mode: afterwards no UV
// triangle overlaps another of its chart unless the two already overlapped in one chart before,
// every triangle is in exactly one chart, and fixed charts and pinned UV points have not moved.
TEST(ChartMerger, RealMeshProperties) {
  auto source = orb::test::loadRawMesh("teapot.obj", 0, true);
  if (!source) ORBUV_MESH_MISSING("teapot.obj");
  {
    auto mesh = orb::test::wrap(source);
    mesh->createChartIdxArray(kUnit);
    UnwrapSettings s;
    s.segmentationFlags = 1;
    s.parametrizationFlags = 1;
    ASSERT_EQ(Unwrapper::unwrap(mesh, kUnit, s, {}, nullptr), 0u);
  }
  const unsigned modes[] = {0x0, 0x2, 0x4, 0x6, 0x8, 0xA, 0xC, 0xE};
  for (unsigned mode : modes) {
    SCOPED_TRACE(mode);
    Layout l;
    l.raw = std::make_shared<RawMesh>(*source);
    l.mesh = orb::test::wrap(l.raw);
    l.mesh->createUVTriangles(kUnit, false);
    l.mesh->createUVPointFeatures(kUnit);
    utils::createCharts(l.mesh, l.charts, kUnit);
    ASSERT_GT(l.charts.size(), 20u);

    // Chart 3 fixed; two UV points of chart 5 pinned.
    const std::vector<unsigned> fixedTriangles = l.charts[3]->triangles;
    const auto fixedBits = cornerBits(l, fixedTriangles);
    std::vector<std::pair<unsigned, Vec2f>> pins;  // a corner of each pinned UV point, its UV
    for (unsigned t : {l.charts[5]->triangles.front(), l.charts[5]->triangles.back()}) {
      l.mesh->setUVPointPinned(l.mesh->edgeUVPoint(3 * t, kUnit), true, kUnit);
      pins.emplace_back(3 * t, l.uv(3 * t));
    }
    utils::updatePinnedVertices(l.mesh, l.charts[5], kUnit);
    const auto before = overlapsInsideCharts(*l.raw, kUnit);
    const std::size_t charts = l.charts.size();

    orbChartMerger merger;
    merger.setRawMeshAndTexUnit(l.mesh, kUnit);
    merger.setFixedChartIds(std::set<unsigned>{3});
    merger.setMergeMode(mode);
    auto flattening = std::make_shared<ChartParametrizationStrategyCollection>();
    flattening->appendStrategy(std::make_shared<LSCMParametrization>());
    merger.setChartParametrizationStrategy(flattening);
    const unsigned result = merger.mergeCharts(l.charts);
    EXPECT_EQ(result & orbChartMerger::kNoCandidate, 0u);
    if (mode & orbChartMerger::AllowPartialBoundary) {
      EXPECT_LT(l.charts.size(), charts);
    }
    expectConsistentList(l);
    EXPECT_TRUE(l.mesh->validateUVPoints(kUnit));

    for (const auto& pair : overlapsInsideCharts(*l.raw, kUnit))
      EXPECT_TRUE(before.count(pair)) << "new overlap of triangles " << pair.first << " and " << pair.second;
    EXPECT_EQ(cornerBits(l, fixedTriangles), fixedBits);
    // The fixed chart kept its triangles together.
    const unsigned fixedChart = l.chartOfTriangle(fixedTriangles[0]);
    for (unsigned t : fixedTriangles) EXPECT_EQ(l.chartOfTriangle(t), fixedChart);
    for (const auto& pin : pins) {
      EXPECT_TRUE(l.mesh->isUVPointPinned(l.mesh->edgeUVPoint(pin.first, kUnit), kUnit));
      EXPECT_EQ(l.uv(pin.first), pin.second);
      const Chart& owner = *l.charts[l.chartOfTriangle(pin.first / 3)];
      EXPECT_TRUE(owner.pinnedUVPoints.count(l.mesh->edgeUVPoint(pin.first, kUnit)));
    }
    for (unsigned t : l.raw->triangles())
      for (unsigned k = 0; k < 3; ++k) {
        const Vec2f p = l.uv(3 * t + k);
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
      }
  }
}
