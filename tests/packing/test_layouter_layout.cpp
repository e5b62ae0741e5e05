// Packed layouts checked by a rasteriser and an overlap test of their own: no two charts overlap and
// their pixel gap is at least the padding, every chart lies inside the texture, fixed charts stay,
// the atlas is well used, and the same input gives the same atlas with any number of threads.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "packing/packing_test_checks.h"
#include "packing/packing_test_meshes.h"

using namespace orb::uv;
using packing_test::Charts;
using packing_test::makePieces;
using packing_test::makeRandomCharts;
using packing_test::makeSquares;
using packing_test::Piece;
using packing_test::Square;
using Vec2f = orb::math::Vec2<float>;

namespace {

std::vector<Vec2f> texCoords(const UVMesh& m, unsigned unit = 0) {
  std::vector<Vec2f> out;
  for (unsigned id = 0; id < m.texCoordSlots(unit); ++id) out.push_back(m.texCoord(id, unit));
  return out;
}

struct LayoutRun {
  unsigned result = 0;
  double pixel = 0.0;
  std::pair<unsigned, unsigned> resolution;
  std::string out, err;
};

LayoutRun layoutWith(ChartLayouter& layouter, Charts& c) {
  LayoutRun r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.result = layouter.layout(c.charts, nullptr);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  r.pixel = layouter.getPixelSize();
  r.resolution = layouter.getResultResolution();
  return r;
}

ChartLayouter makeLayouter(unsigned mode, unsigned side, unsigned padding, unsigned threads = 0) {
  ChartLayouter l;
  l.setLayoutMode(mode);
  l.setTargetResolution({side, side}, padding);
  l.setNumThreads(threads);
  return l;
}

// The layout in pixels: labels, pixels outside the texture, the smallest gap between charts.
struct PixelCheck {
  std::uint64_t outside = 0;
  int gap = 0;
  double utilisation = 0.0;
};

PixelCheck checkPixels(const Charts& c, const LayoutRun& r, unsigned padding) {
  PixelCheck p;
  const auto labels = packing_check::labelPixels(*c.mesh, 0, r.pixel, int(r.resolution.first),
                                                 int(r.resolution.second), p.outside);
  p.gap = packing_check::smallestPixelGap(labels, int(padding));
  const double atlas = double(r.resolution.first) * r.resolution.second * r.pixel * r.pixel;
  p.utilisation = packing_check::totalUVArea(*c.mesh, 0) / atlas;
  return p;
}

}  // namespace

TEST(ChartLayouterLayout, RandomChartsPackWithoutOverlapInsideTheTexture) {
  struct Case {
    const char* name;
    unsigned charts;
    unsigned mode;
    unsigned side;
    unsigned padding;
  };
  const unsigned fine = PackWithRotation | OptimizeScale;
  const std::vector<Case> cases = {
      {"fine rotations, padding 2", 60, fine, 256, 2},
      {"no rotation, padding 1", 60, PackWithoutRotation | OptimizeScale, 256, 1},
      {"coarse rotations, padding 0", 40, fine | CoarseRotations, 128, 0},
      {"rotation bias, padding 3", 40, fine | RotationBias, 256, 3},
      {"coarse pass first", 80, fine, 1024, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Charts charts = makeRandomCharts(c.charts, 7);
    ChartLayouter layouter = makeLayouter(c.mode, c.side, c.padding);
    const LayoutRun r = layoutWith(layouter, charts);
    ASSERT_EQ(r.result, 0u) << r.err;
    EXPECT_EQ(packing_check::countOverlappingPairs(*charts.mesh, 0), 0u);
    const PixelCheck p = checkPixels(charts, r, c.padding);
    EXPECT_EQ(p.outside, 0u);
    EXPECT_GE(p.gap, int(c.padding));
    EXPECT_GT(p.utilisation, 0.25);
  }
}

TEST(ChartLayouterLayout, SameInputSameAtlasWithAnyThreadCount) {
  std::vector<Vec2f> first;
  for (unsigned threads : {1u, 8u, 0u, 3u}) {
    SCOPED_TRACE(threads);
    // A fresh, independent copy of the same input each time.
    Charts charts = makeRandomCharts(120, 21);
    ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale | RotationBias, 512, 2, threads);
    const LayoutRun r = layoutWith(layouter, charts);
    ASSERT_EQ(r.result, 0u) << r.err;
    const std::vector<Vec2f> uvs = texCoords(*charts.mesh);
    if (first.empty())
      first = uvs;
    else
      EXPECT_TRUE(uvs == first);
  }
  // A clone of the layouter gives the same atlas too.
  Charts again = makeRandomCharts(120, 21);
  ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale | RotationBias, 512, 2);
  auto clone = layouter.clone();
  testing::internal::CaptureStdout();
  EXPECT_EQ(clone->layout(again.charts, nullptr), 0u);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(texCoords(*again.mesh) == first);
}

TEST(ChartLayouterLayout, FixedChartsStayAndTheOthersKeepClear) {
  // Chart 1 is a fixed 3 x 3 square at (1, 1); the movable charts take its density (3D : UV 1).
  std::vector<Piece> pieces = {packing_test::squarePiece({3.0f, {1.0f, 1.0f}, 3.0f})};
  Charts random = makeRandomCharts(1, 1);  // a template for convex pieces
  for (unsigned i = 0; i < 30; ++i) {
    const float s = 0.5f + 0.05f * float(i % 7);
    pieces.push_back(packing_test::squarePiece({s, {float(i), 0.0f}, s}, Vec2f(10.0f * i, 10.0f)));
  }
  Charts charts = makePieces(pieces);
  charts.charts[1]->fixed = true;
  const std::vector<Vec2f> before = texCoords(*charts.mesh);
  ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale, 128, 1);
  const LayoutRun r = layoutWith(layouter, charts);
  ASSERT_EQ(r.result, 0u) << r.err;
  const std::vector<Vec2f> after = texCoords(*charts.mesh);
  for (unsigned uv : charts.charts[1]->uvPoints) {
    const unsigned id = charts.mesh->getUVPointTexCoordId(uv, 0);
    EXPECT_EQ(after[id], before[id]);
  }
  EXPECT_EQ(packing_check::countOverlappingPairs(*charts.mesh, 0), 0u);
  const PixelCheck p = checkPixels(charts, r, 1);
  EXPECT_EQ(p.outside, 0u);
  EXPECT_GE(p.gap, 0);
}

TEST(ChartLayouterLayout, SeveralAtlases) {
  // One lenient pass at fill ratio 0.5: chart 1 comes out 59 pixels wide and fills a 64 x 64 atlas
  // nearly alone; the small ones go to the other atlas.
  std::vector<Piece> pieces = {packing_test::squarePiece({8.0f, {0.0f, 0.0f}, 8.0f})};
  for (unsigned i = 0; i < 12; ++i)
    pieces.push_back(packing_test::squarePiece({1.0f, {0.0f, 0.0f}, 1.0f}, Vec2f(10.0f + 2.0f * i, 0.0f)));
  Charts charts = makePieces(pieces);
  // A group goes into one atlas as a whole: every chart is a group of its own.
  for (std::size_t k = 1; k < charts.charts.size(); ++k) charts.charts[k]->group = unsigned(k);
  ChartLayouter layouter = makeLayouter(PackWithoutRotation, 64, 1);
  layouter.setNumAtlases(2);
  const LayoutRun r = layoutWith(layouter, charts);
  ASSERT_EQ(r.result, 0u) << r.err;
  const unsigned big = charts.charts[1]->atlasIndex;
  ASSERT_TRUE(charts.mesh->hasTriangleAtlas(0));
  for (std::size_t k = 1; k < charts.charts.size(); ++k) {
    const Chart& c = *charts.charts[k];
    if (k > 1) {
      EXPECT_NE(c.atlasIndex, big);
    }
    for (unsigned t : c.triangles) EXPECT_EQ(charts.mesh->getTriangleAtlas(t, 0), c.atlasIndex);
  }
  // Each atlas on its own: no overlap, inside the texture.
  for (unsigned a = 0; a < 2; ++a) {
    Charts one = makePieces(pieces);
    for (unsigned t : one.mesh->triangles()) {
      const unsigned chart = one.mesh->getChartIdx(t, 0);
      if (charts.charts[chart]->atlasIndex != a) one.mesh->setChartIdx(t, 0, 0);
    }
    for (unsigned id = 0; id < one.mesh->texCoordSlots(0); ++id)
      one.mesh->texCoord(id, 0) = charts.mesh->texCoord(id, 0);
    Charts onlyA = one;
    for (unsigned t : onlyA.mesh->triangles())
      if (onlyA.mesh->getChartIdx(t, 0) == 0) onlyA.mesh->removeTriangle(t);
    EXPECT_EQ(packing_check::countOverlappingPairs(*onlyA.mesh, 0), 0u);
    std::uint64_t outside = 0;
    packing_check::labelPixels(*onlyA.mesh, 0, r.pixel, 64, 64, outside);
    EXPECT_EQ(outside, 0u);
  }
}

TEST(ChartLayouterLayout, ChartsThatCannotBePlacedAreLeftOut) {
  // A chart without UV area but with 3D area, a chart record without UV points, a chart of group
  // 0xFFFFFFFF and an empty entry beside two ordinary charts.
  std::vector<Piece> pieces = {packing_test::squarePiece({1.0f, {0, 0}, 1.0f}),
                               packing_test::squarePiece({1.0f, {3, 3}, 0.0f}, Vec2f(3, 0)),
                               packing_test::squarePiece({2.0f, {0, 0}, 2.0f}, Vec2f(6, 0)),
                               packing_test::squarePiece({1.0f, {0, 0}, 1.0f}, Vec2f(9, 0))};
  Charts charts = makePieces(pieces);
  charts.charts[4]->group = 0xFFFFFFFFu;
  charts.charts.push_back(std::make_shared<Chart>(9, charts.mesh, 0));
  charts.charts.push_back(nullptr);
  ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale, 64, 1);
  const LayoutRun r = layoutWith(layouter, charts);
  EXPECT_EQ(r.result, unsigned(DegenerateChart)) << r.err;
  // The chart of group 0xFFFFFFFF was not placed: moved out of the way, the others do not overlap.
  for (unsigned uv : charts.charts[4]->uvPoints)
    charts.mesh->setUVPointTexCoord(uv, charts.mesh->getUVPointTexCoord(uv, 0) + Vec2f(1000, 0), 0);
  EXPECT_EQ(packing_check::countOverlappingPairs(*charts.mesh, 0), 0u);
  for (const Vec2f& p : texCoords(*charts.mesh)) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
}

TEST(ChartLayouterLayout, AChartCollapsedToAPointGetsAPixelOfItsOwn) {
  // Chart 2 has 3D area but no UV area: it collapses to a point, which needs a pixel apart from the
  // other charts like any chart (its triangles sample the texture there).
  for (unsigned padding : {1u, 2u, 3u}) {
    SCOPED_TRACE(padding);
    std::vector<Piece> pieces = {packing_test::squarePiece({1.0f, {0, 0}, 1.0f}),
                                 packing_test::squarePiece({1.0f, {3, 3}, 0.0f}, Vec2f(3, 0)),
                                 packing_test::squarePiece({2.0f, {0, 0}, 2.0f}, Vec2f(6, 0))};
    Charts charts = makePieces(pieces);
    ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale, 64, padding);
    const LayoutRun r = layoutWith(layouter, charts);
    ASSERT_EQ(r.result, unsigned(DegenerateChart)) << r.err;
    std::uint64_t outside = 0;
    const auto labels = packing_check::labelPixels(*charts.mesh, 0, r.pixel, 64, 64, outside);
    EXPECT_EQ(outside, 0u);
    EXPECT_GE(packing_check::smallestPixelGap(labels, int(padding)), int(padding));
    // The point lies in the pixel below and left of it; no other chart comes within the padding.
    const Vec2f point = charts.mesh->getUVPointTexCoord(*charts.charts[2]->uvPoints.begin(), 0);
    const int px = int(std::floor(point.x / r.pixel)), py = int(std::floor(point.y / r.pixel));
    for (int y = 0; y < labels.height; ++y)
      for (int x = 0; x < labels.width; ++x) {
        if (labels.at(x, y) < 0) continue;
        EXPECT_GT(std::max(std::abs(x - px), std::abs(y - py)), int(padding))
            << "chart " << labels.at(x, y) << " at pixel " << x << ", " << y;
      }
  }
}

TEST(ChartLayouterLayout, BadChartsAreRefusedWithoutAChange) {
  struct Case {
    const char* name;
    Vec2f corner;  // UV of one corner of chart 2
    bool fixed;
    unsigned result;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"huge movable chart", {2e10f, 0.0f}, false, InvalidChartBounds},
      {"infinite movable chart", {inf, 0.0f}, false, InvalidChartBounds},
      {"fixed chart with a NaN", {nan, 0.0f}, true, InvalidChartBounds},
      {"movable chart with a NaN: repaired", {nan, 0.0f}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Charts charts = makeSquares({{1.0f, {0, 0}, 1.0f}, {1.0f, {2, 0}, 1.0f}});
    charts.mesh->texCoord(charts.mesh->texCoordTriIndices(charts.charts[2]->triangles[0], 0).y, 0) = c.corner;
    charts.charts[2]->fixed = c.fixed;
    const std::vector<Vec2f> before = texCoords(*charts.mesh);
    ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale, 64, 1);
    const LayoutRun r = layoutWith(layouter, charts);
    EXPECT_EQ(r.result, c.result);
    if (c.result != 0) {
      const std::vector<Vec2f> after = texCoords(*charts.mesh);
      for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(after[i] == before[i] || (std::isnan(after[i].x) && std::isnan(before[i].x)));
    } else {
      for (const Vec2f& p : texCoords(*charts.mesh)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
  }
}

TEST(ChartLayouterLayout, TexturesBeyondTheLimitsFailWithoutAChange) {
  struct Case {
    const char* name;
    unsigned mode;
    std::pair<unsigned, unsigned> resolution;
    unsigned padding;
  };
  const unsigned pack = PackWithRotation | OptimizeScale;
  const unsigned side = ChartLayouter::kMaxTextureSide;
  const std::vector<Case> cases = {
      {"2^20 x 2^20", pack, {1u << 20, 1u << 20}, 1},
      {"largest sides", PackWithRotation, {0xFFFFFFFFu, 0xFFFFFFFFu}, 1},
      {"one long row", PackWithoutRotation, {0xFFFFFFFFu, 1}, 1},
      {"side above the limit", PackWithoutRotation, {side + 1, 16}, 1},
      {"texels above the limit", PackWithoutRotation, {side, side / 2 + 1}, 1},
      {"padding above the limit", PackWithRotation, {256, 256}, 0x7FFFFFFFu},
      {"enlarged beyond the limits", pack | AllowResolutionIncrease, {256, 256}, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Charts charts = makeRandomCharts(5, 3);
    const std::vector<Vec2f> before = texCoords(*charts.mesh);
    ChartLayouter layouter;
    layouter.setLayoutMode(c.mode);
    layouter.setTargetResolution(c.resolution, c.padding);
    const LayoutRun r = layoutWith(layouter, charts);
    EXPECT_EQ(r.result, unsigned(PackingFailed));
    EXPECT_NE(r.err.find("Cannot layout 6 charts on a texture of size"), std::string::npos) << r.err;
    EXPECT_EQ(r.resolution, c.resolution);
    EXPECT_EQ(texCoords(*charts.mesh), before);
  }
  // At the limits the layout runs.
  Charts charts = makeRandomCharts(5, 3);
  ChartLayouter layouter;
  layouter.setLayoutMode(PackWithoutRotation);
  layouter.setTargetResolution({side, 16}, 1);
  EXPECT_EQ(layoutWith(layouter, charts).result, 0u);
}

TEST(ChartLayouterLayout, AnyNumberOfAtlasesIsAccepted) {
  for (unsigned atlases : {40u, 1u << 28, 0xFFFFFFFFu}) {
    SCOPED_TRACE(atlases);
    Charts charts = makeRandomCharts(6, 11);
    for (std::size_t k = 1; k < charts.charts.size(); ++k) charts.charts[k]->group = unsigned(k);
    ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale, 64, 1);
    layouter.setNumAtlases(atlases);
    const LayoutRun r = layoutWith(layouter, charts);
    ASSERT_EQ(r.result & (PackingFailed | TextureTooSmall | InvalidChartBounds), 0u) << r.err;
    // The atlases are taken from the first: the used ones are 0 .. n-1, each chart inside its
    // texture, and no two charts of one atlas overlap.
    std::set<unsigned> used;
    const double side = 64.0 * r.pixel;
    for (std::size_t k = 1; k < charts.charts.size(); ++k) {
      const Chart& c = *charts.charts[k];
      used.insert(c.atlasIndex);
      for (unsigned t : c.triangles) EXPECT_EQ(charts.mesh->getTriangleAtlas(t, 0), c.atlasIndex);
      for (unsigned uv : c.uvPoints) {
        const Vec2f p = charts.mesh->getUVPointTexCoord(uv, 0);
        EXPECT_TRUE(p.x >= 0.0 && p.x <= side && p.y >= 0.0 && p.y <= side) << p.x << " " << p.y;
      }
    }
    ASSERT_FALSE(used.empty());
    EXPECT_EQ(*used.rbegin(), unsigned(used.size() - 1));
    for (std::size_t k = 1; k < charts.charts.size(); ++k)
      for (unsigned uv : charts.charts[k]->uvPoints)
        charts.mesh->setUVPointTexCoord(
            uv, charts.mesh->getUVPointTexCoord(uv, 0) + Vec2f(float(2.0 * side) * float(charts.charts[k]->atlasIndex), 0.0f), 0);
    EXPECT_EQ(packing_check::countOverlappingPairs(*charts.mesh, 0), 0u);
  }
}

TEST(ChartLayouterLayout, CoordinatesSharedAcrossMeshPointsMoveWithTheirOwnChart) {
  // Charts 1 and 2 use the same coordinate ids, and two coordinates of chart 3 belong to two UV
  // points each: every chart still comes out a similar copy of its 3D shape, apart from the others.
  for (unsigned mode : {PackWithRotation | OptimizeScale, unsigned(PackWithoutRotation),
                        PackWithRotation | OptimizeScale | NormalizeToUnitSquare}) {
    SCOPED_TRACE(mode);
    Charts charts = packing_test::makeSharedCoordinateCharts();
    ASSERT_EQ(charts.charts.size(), 4u);
    ChartLayouter layouter = makeLayouter(mode, 64, 1);
    const LayoutRun r = layoutWith(layouter, charts);
    ASSERT_EQ(r.result, 0u) << r.err;
    for (std::size_t k = 1; k <= 3; ++k)
      EXPECT_LT(packing_test::similarityError(*charts.mesh, *charts.charts[k]), 1e-4) << "chart " << k;
    EXPECT_EQ(packing_check::countOverlappingPairs(*charts.mesh, 0), 0u);
  }
}

TEST(ChartLayouterLayout, FixedChartInAMissingAtlasIsLeftOutWithAMessage) {
  Charts charts = makeSquares({{1.0f, {0, 0}, 1.0f}, {1.0f, {2, 0}, 1.0f}, {1.0f, {4, 0}, 1.0f}});
  charts.charts[1]->fixed = true;
  charts.charts[1]->atlasIndex = 5;
  ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale, 64, 1);
  const LayoutRun r = layoutWith(layouter, charts);
  EXPECT_EQ(r.result, 0u);
  EXPECT_NE(r.err.find("Fixed chart 1 lies in atlas 5 of 1 atlases"), std::string::npos) << r.err;
}

TEST(ChartLayouterLayout, ChartsOfTwoUnitsOfOneMesh) {
  // Unit 0 and unit 1 of one mesh hold different layouts of the same charts; the UV points of the
  // two units share their ids.
  Charts charts = makeRandomCharts(20, 4, 3.0f, 0);
  UVMesh& m = *charts.mesh;
  m.createTexCoords(1);
  m.createChartIdxArray(1);
  for (unsigned id = 0; id < m.texCoordSlots(0); ++id) {
    const Vec2f p = m.texCoord(id, 0);
    m.addTexCoord(Vec2f(-0.5f * p.y, 2.0f * p.x), 1);
  }
  for (unsigned t : m.triangles()) {
    m.setTexCoordIndices(t, m.texCoordTriIndices(t, 0), 1);
    m.setChartIdx(t, 1, m.getChartIdx(t, 0));
  }
  m.createUVTriangles(1, false);
  ChartList unit1;
  utils::createCharts(charts.mesh, unit1, 1);
  ChartList both = charts.charts;
  both.insert(both.end(), unit1.begin(), unit1.end());
  ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale, 256, 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(layouter.layout(both, nullptr), 0u);
  testing::internal::GetCapturedStdout();
  // Both units' charts share one atlas; within each unit no two charts overlap.
  EXPECT_EQ(packing_check::countOverlappingPairs(m, 0), 0u);
  EXPECT_EQ(packing_check::countOverlappingPairs(m, 1), 0u);
  const double s = layouter.getPixelSize();
  for (unsigned unit : {0u, 1u}) {
    std::uint64_t outside = 0;
    packing_check::labelPixels(m, unit, s, 256, 256, outside);
    EXPECT_EQ(outside, 0u);
  }
}

TEST(ChartLayouterLayout, NormalizeToUnitSquare) {
  Charts charts = makeRandomCharts(30, 2);
  ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale | NormalizeToUnitSquare, 256, 2);
  const LayoutRun r = layoutWith(layouter, charts);
  ASSERT_EQ(r.result, 0u);
  EXPECT_EQ(packing_check::countUVsOutsideUnitSquare(*charts.mesh, 0), 0u);
  EXPECT_EQ(packing_check::countOverlappingPairs(*charts.mesh, 0), 0u);
}

TEST(ChartLayouterLayout, ScaleRatioAloneOnlyScalesTheCharts) {
  Charts charts = makeSquares({{2.0f, {5, 5}, 1.0f}, {3.0f, {0, 0}, 1.0f}});
  ChartLayouter layouter = makeLayouter(UseScaleRatio, 64, 1);
  layouter.setScaleRatio(4.0);
  const LayoutRun r = layoutWith(layouter, charts);
  EXPECT_EQ(r.result, 0u);
  // 3D area : UV area is 4 for both: UV sides 1 and 1.5.
  EXPECT_NEAR(charts.charts[1]->uvArea, 1.0f, 1e-5f);
  EXPECT_NEAR(charts.charts[2]->uvArea, 2.25f, 1e-5f);
  EXPECT_NEAR(packing_check::totalUVArea(*charts.mesh, 0), 3.25, 1e-4);
}

TEST(ChartLayouterLayout, WithoutOptimizeScaleOneLenientPassIsASuccess) {
  // Far more charts than a 16 x 16 texture holds with padding 2: they overflow, and that is reported
  // as success.
  Charts charts = makeRandomCharts(40, 3);
  ChartLayouter layouter = makeLayouter(PackWithoutRotation, 16, 2);
  const LayoutRun r = layoutWith(layouter, charts);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(packing_check::countOverlappingPairs(*charts.mesh, 0), 0u);
}

TEST(ChartLayouterLayout, CoarsePassResolutions) {
  struct Case {
    std::pair<unsigned, unsigned> target;
    unsigned padding;
    std::pair<unsigned, unsigned> coarse;
    unsigned coarsePadding;
    double fractional;
  };
  const std::vector<Case> cases = {
      {{1024, 1024}, 2, {512, 512}, 1, 0.0}, {{1024, 1024}, 1, {512, 512}, 0, 0.5},
      {{1000, 600}, 2, {515, 309}, 1, 0.03}, {{600, 1000}, 2, {513, 855}, 1, 0.71},
      {{400, 1000}, 2, {400, 1000}, 2, 0.0}, {{512, 256}, 3, {512, 256}, 3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.first);
    for (int run = 0; run < 2; ++run) {  // a second run starts from the configured values again
      Charts charts = makeRandomCharts(10, 5);
      ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale | SinglePass, 8, c.padding);
      layouter.setTargetResolution(c.target, c.padding);
      const LayoutRun r = layoutWith(layouter, charts);
      EXPECT_EQ(r.result, 0u);
      EXPECT_EQ(layouter.getResultResolution(), c.coarse);
      EXPECT_EQ(layouter.getResultPadding(), c.coarsePadding);
      EXPECT_NEAR(layouter.getFractionalPadding(), c.fractional, 0.01);
      EXPECT_EQ(layouter.getTargetResolution(), c.target);
      EXPECT_EQ(layouter.getPadding(), c.padding);
      // The atlas is finished at the coarse size, padding included.
      EXPECT_EQ(packing_check::countOverlappingPairs(*charts.mesh, 0), 0u);
      std::uint64_t outside = 0;
      packing_check::labelPixels(*charts.mesh, 0, r.pixel, int(c.coarse.first), int(c.coarse.second),
                                 outside);
      EXPECT_EQ(outside, 0u);
    }
  }
}

TEST(ChartLayouterLayout, TheTextureGrowsWhenAllowedAndOtherwiseTheLayoutFails) {
  // 123 charts with padding 4 pass the minimum check on 100 x 100 (123 x 81 = 9963 texels), but a
  // chart takes at least 9 x 9 pixels and the last column of a raster must stay left of column 99:
  // 11 rows of 11 charts at most.
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    Charts charts = makeSquares(std::vector<Square>(123, Square{1.0f, {0, 0}, 1.0f}));
    charts.charts.erase(charts.charts.begin());  // no empty chart 0: 123 charts in the list
    ChartLayouter layouter = makeLayouter(
        PackWithoutRotation | OptimizeScale | (allowed ? AllowResolutionIncrease : 0u), 100, 4, 1);
    const LayoutRun r = layoutWith(layouter, charts);
    if (allowed) {
      EXPECT_EQ(r.result, unsigned(ResolutionChanged)) << r.err;
      EXPECT_NE(r.out.find("Adjusting texture resolution from 10000 to 20000 pixels"), std::string::npos)
          << r.out;
      EXPECT_EQ(layouter.getResultResolution(), std::make_pair(142u, 142u));
      EXPECT_EQ(layouter.getTargetResolution(), std::make_pair(100u, 100u));
      EXPECT_EQ(packing_check::countOverlappingPairs(*charts.mesh, 0), 0u);
    } else {
      EXPECT_EQ(r.result, unsigned(PackingFailed));
      EXPECT_NE(
          r.err.find("Layouting was aborted after 15 iterations, because 123 charts could not be packed in "
                     "texture of size (100, 100)."),
          std::string::npos)
          << r.err;
    }
  }
}

TEST(ChartLayouterLayout, CancellationStopsThePacking) {
  Charts charts = makeRandomCharts(30, 8);
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  reporter->cancelCallback = [] { return true; };
  ChartLayouter layouter = makeLayouter(PackWithRotation | OptimizeScale, 256, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(layouter.layout(charts.charts, reporter) & Cancelled, unsigned(Cancelled));
  testing::internal::GetCapturedStdout();
}

TEST(ChartLayouterHelpers, CenterCharts) {
  Charts charts = makeSquares({{1.0f, {-1, -1}, 2.0f}, {1.0f, {3, 5}, 1.0f}});
  const std::vector<Vec2f> before = texCoords(*charts.mesh);
  // Chart 3 holds only a NaN position.
  charts.charts.push_back(nullptr);
  ChartLayouter::centerCharts(charts.charts);
  const std::vector<Vec2f> after = texCoords(*charts.mesh);
  for (unsigned uv : charts.charts[1]->uvPoints) {
    const unsigned id = charts.mesh->getUVPointTexCoordId(uv, 0);
    EXPECT_EQ(after[id], before[id]);  // symmetric about the origin already
  }
  Vec2f sum(0, 0);
  for (unsigned uv : charts.charts[2]->uvPoints) sum += after[charts.mesh->getUVPointTexCoordId(uv, 0)];
  EXPECT_NEAR(sum.x, 0.0f, 1e-5f);
  EXPECT_NEAR(sum.y, 0.0f, 1e-5f);
}

TEST(ChartLayouterHelpers, CenterChartsMovesSharedCoordinatesOnce) {
  Charts charts = packing_test::makeSharedCoordinateCharts();
  ChartLayouter::centerCharts(charts.charts);
  for (std::size_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const Chart& chart = *charts.charts[k];
    EXPECT_LT(packing_test::similarityError(*charts.mesh, chart), 1e-5);
    Vec2f sum(0, 0);
    for (unsigned uv : chart.uvPoints) sum += charts.mesh->getUVPointTexCoord(uv, 0);
    EXPECT_NEAR(sum.x, 0.0f, 1e-5f);
    EXPECT_NEAR(sum.y, 0.0f, 1e-5f);
  }
}

TEST(ChartLayouterHelpers, PaddedChartRasterLiesAroundTheChart) {
  Charts charts = makeSquares({{1.0f, {2, 3}, 1.0f}});
  const std::vector<Vec2f> before = texCoords(*charts.mesh);
  auto picture = ChartLayouter::getPaddedChartRaster(charts.charts[1], 0, 8);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(texCoords(*charts.mesh), before);
  // 8 columns of the chart, 1 of ceil rounding and 2 of padding: 11 columns, two triangles each.
  EXPECT_EQ(picture->numTriangles(), 2u * 11u);
  orb::math::BoundingBox<orb::math::Vec3<float>> box;
  for (unsigned p : picture->points()) box.extend(picture->point(p));
  EXPECT_NEAR(box.min.x, 2.0f - 1.0f / 8, 1e-4f);
  EXPECT_NEAR(box.min.y, 3.0f - 1.0f / 8, 1e-4f);
  EXPECT_LE(box.max.x, 3.0f + 2.0f / 8 + 1e-4f);
  EXPECT_LE(box.max.y, 4.0f + 2.0f / 8 + 1e-4f);
  EXPECT_EQ(ChartLayouter::getPaddedChartRaster(charts.charts[1], 0, 0)->numTriangles(), 0u);
  EXPECT_EQ(ChartLayouter::getPaddedChartRaster(nullptr, 0, 8)->numTriangles(), 0u);
}
