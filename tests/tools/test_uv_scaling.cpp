// UV scaling to area ratios and the normalising transformation, checked against areas and boxes
// measured here from the texture coordinates.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/tools/UVScaling.h"
#include "packing/packing_test_meshes.h"

using namespace orb::uv;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Box = utils::UVBox2f;

using packing_test::makeSquares;
using packing_test::Squares;

namespace {

// Not-a-number and infinity stand for input that the scaling and normalising functions must
// refuse. NaN also fails every ordered comparison, so a check of the form "value <= 0" alone would
// let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// UV area of a chart measured from its triangles' texture coordinates.
double uvAreaOf(const UVMesh& m, const Chart& chart) {
  double a = 0.0;
  for (unsigned t : chart.triangles) {
    const Vec2f p = m.edgeStartTexCoord(3 * t, chart.textureUnit);
    const Vec2f q = m.edgeStartTexCoord(3 * t + 1, chart.textureUnit);
    const Vec2f r = m.edgeStartTexCoord(3 * t + 2, chart.textureUnit);
    // The absolute value is taken for each triangle, so a mirrored triangle adds its area and does
    // not cancel its neighbour's. The products are formed in double. A unit square split into two
    // triangles gives 0.5 + 0.5 = 1.
    a += std::fabs(double(q.x - p.x) * (r.y - p.y) - double(r.x - p.x) * (q.y - p.y)) / 2.0;
  }
  return a;
}

Box boxOf(const UVMesh& m, const Chart& chart) {
  // A default box is empty, so the first corner sets both of its ends. Corners shared by two
  // triangles are visited twice, which changes nothing for a minimum and maximum.
  Box b;
  for (unsigned t : chart.triangles)
    for (unsigned k = 0; k < 3; ++k) b.extend(m.edgeStartTexCoord(3 * t + k, chart.textureUnit));
  return b;
}

// The result is indexed by texture coordinate id and covers every slot of the unit, whether or not
// a triangle uses it. Comparing two such lists therefore also shows a write to a coordinate
// outside the chart under test.
std::vector<Vec2f> allTexCoords(const UVMesh& m, unsigned unit) {
  std::vector<Vec2f> out;
  for (unsigned id = 0; id < m.texCoordSlots(unit); ++id) out.push_back(m.texCoord(id, unit));
  return out;
}

// The point is taken by value because apply changes its argument in place; the caller's box corner
// stays as it was and can be used again.
Vec2f applied(const std::shared_ptr<utils::UVTrafo>& trafo, Vec2f p) {
  trafo->apply(p);
  return p;
}

}  // namespace

TEST(ScaleChartToRatio, ScalesAboutTheOriginAndRecordsTheNewArea) {
  // UV area 0.5 x ... : a UV square of side sqrt(0.5) at (1, 1), 3D area 2.
  Squares s = makeSquares({{std::sqrt(2.0f), {1.0f, 1.0f}, std::sqrt(0.5f)}});
  // The squares' charts start at index 1 of the list, in the order in which they were given.
  const ChartPtr chart = s.charts[1];
  // The ratio is 3D area over UV area, so the factor is sqrt(area3D / (ratio * uvArea)) = sqrt(2 /
  // (1 * 0.5)) = 2.
  utils::scaleChartToRatio(s.mesh, chart, 0, 1.0);
  EXPECT_NEAR(uvAreaOf(*s.mesh, *chart), 2.0, 1e-5);
  // The areas stored in the chart are checked apart from the measured one, since a chart whose
  // coordinates moved but whose stored area did not would mislead later readers of that field.
  EXPECT_NEAR(chart->uvArea, 2.0f, 1e-5f);
  EXPECT_NEAR(chart->area3D, 2.0f, 1e-5f);
  // Multiplied by 2 about the origin: the corner (1, 1) lands on (2, 2).
  const Box b = boxOf(*s.mesh, *chart);
  // This tells scaling about the origin from scaling about the chart's own centre: the latter
  // would put the lower corner near 0.65 while giving the same area.
  EXPECT_NEAR(b.min.x, 2.0f, 1e-5f);
  EXPECT_NEAR(b.min.y, 2.0f, 1e-5f);
}

TEST(ScaleChartToRatio, ChartsWithoutUVAreaAndBadRatios) {
  struct Case {
    const char* name;
    float side;    // 3D side
    float uvSide;  // UV side
    double ratio;
    bool collapses;  // every UV ends at the origin
  };
  // A side of 0 gives zero area in that space. The last ratio is positive as a double but becomes
  // 0 when converted to float, so a sign check made on the double alone would not catch it.
  const std::vector<Case> cases = {
      {"no UV area but 3D area: unchanged", 1.0f, 0.0f, 1.0, false},
      {"no UV and no 3D area: onto the origin", 0.0f, 0.0f, 1.0, true},
      {"ratio 0: unchanged", 1.0f, 1.0f, 0.0, false},
      {"negative ratio: unchanged", 1.0f, 1.0f, -2.0, false},
      {"NaN ratio: unchanged", 1.0f, 1.0f, std::nan(""), false},
      {"ratio too small for a float: unchanged", 1.0f, 1.0f, 1e-60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The square sits away from the origin on purpose. With its corner at (0, 0), a UV square of
    // side 0 would look the same whether it was left alone or collapsed.
    Squares s = makeSquares({{c.side, {0.5f, 0.25f}, c.uvSide}});
    const std::vector<Vec2f> before = allTexCoords(*s.mesh, 0);
    utils::scaleChartToRatio(s.mesh, s.charts[1], 0, c.ratio);
    const std::vector<Vec2f> after = allTexCoords(*s.mesh, 0);
    // Both outcomes are compared exactly: "unchanged" means the same float values, not merely
    // close ones.
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (c.collapses)
        EXPECT_EQ(after[i], Vec2f(0.0f, 0.0f));
      else
        EXPECT_EQ(after[i], before[i]);
    }
  }
}

TEST(ScaleChartsToRatio, EveryChartReachesTheTarget) {
  // Ratios 4 and 1: the first chart doubles, the second stays; the third has no 3D area (ratio 0)
  // and keeps its UVs.
  Squares s =
      makeSquares({{2.0f, {0.5f, 0.5f}, 1.0f}, {1.0f, {3.0f, 0.0f}, 1.0f}, {0.0f, {5.0f, 1.0f}, 1.0f}});
  // Taken before the call, because the third chart must keep exactly this box. Solving for its
  // factor would give sqrt(0 / 1) = 0 and shrink it to a point.
  const Box third = boxOf(*s.mesh, *s.charts[3]);
  ASSERT_TRUE(utils::scaleChartsToRatio(s.mesh, 1.0f, 0));
  EXPECT_NEAR(uvAreaOf(*s.mesh, *s.charts[1]), 4.0, 1e-5);
  // The corner at 0.5 moves to 1 with factor sqrt(4 / 1) = 2, which again shows that the origin is
  // the fixed point.
  EXPECT_NEAR(boxOf(*s.mesh, *s.charts[1]).min.x, 1.0f, 1e-6f);
  EXPECT_NEAR(uvAreaOf(*s.mesh, *s.charts[2]), 1.0, 1e-6);
  EXPECT_EQ(boxOf(*s.mesh, *s.charts[3]).min, third.min);
  EXPECT_EQ(boxOf(*s.mesh, *s.charts[3]).max, third.max);

  // A target that is not positive and finite is refused without a change.
  const std::vector<Vec2f> before = allTexCoords(*s.mesh, 0);
  EXPECT_FALSE(utils::scaleChartsToRatio(s.mesh, 0.0f, 0));
  EXPECT_FALSE(utils::scaleChartsToRatio(s.mesh, -1.0f, 0));
  EXPECT_FALSE(utils::scaleChartsToRatio(s.mesh, kNaN, 0));
  EXPECT_FALSE(utils::scaleChartsToRatio(s.mesh, 1.0f, 1));  // no chart index array in unit 1
  // One comparison after all four refused calls is enough, as a change made by an earlier one
  // would still be visible here.
  EXPECT_EQ(allTexCoords(*s.mesh, 0), before);
}

TEST(ScaleChartsToRatios, OnlyListedChartsWithATargetMove) {
  Squares s = makeSquares({{2.0f, {0.0f, 0.0f}, 1.0f}, {2.0f, {3.0f, 0.0f}, 1.0f}});
  const std::vector<Vec2f> before = allTexCoords(*s.mesh, 0);
  // An empty map is a valid request with nothing to do, so it succeeds.
  EXPECT_TRUE(utils::scaleChartsToRatios(s.mesh, {}, 0));
  EXPECT_EQ(allTexCoords(*s.mesh, 0), before);

  // Chart 1 to ratio 1 (doubled), chart 2 with target 0 (kept), chart 9 does not exist.
  EXPECT_TRUE(utils::scaleChartsToRatios(s.mesh, {{1, 1.0f}, {2, 0.0f}, {9, 1.0f}}, 0));
  EXPECT_NEAR(uvAreaOf(*s.mesh, *s.charts[1]), 4.0, 1e-5);
  // Chart 2 has the same areas as chart 1, so a target wrongly taken as 1 would raise its UV area
  // to 4.
  EXPECT_NEAR(uvAreaOf(*s.mesh, *s.charts[2]), 1.0, 1e-6);
}

TEST(ScaleCharts, SharedCoordinatesAreScaledOnceAndMissingFactorsAreOne) {
  Squares s = makeSquares({{1.0f, {1.0f, 1.0f}, 1.0f}, {1.0f, {3.0f, 1.0f}, 1.0f}});
  // Chart 2's second triangle also uses a coordinate of chart 1's first triangle: it is scaled by
  // chart 1's factor, once.
  UVMesh& m = *s.mesh;
  // Each square has two triangles, so triangle 0 belongs to chart 1 and triangle 3 is the second
  // one of chart 2.
  const unsigned shared = m.texCoordTriIndices(0, 0).x;
  orb::math::Vec3<unsigned> ids = m.texCoordTriIndices(3, 0);
  ids.z = shared;
  m.setTexCoordIndices(3, ids, 0);
  const std::vector<Vec2f> before = allTexCoords(m, 0);

  // Factors are looked up by chart index: entry 0 is for chart 0 and entry 1, the 2.0, for chart
  // 1. Chart 2 lies past the end of the list.
  EXPECT_TRUE(utils::scaleCharts(s.mesh, 0, {1.0f, 2.0f}));  // no entry for chart 2
  const std::vector<Vec2f> after = allTexCoords(m, 0);
  // Applying chart 1's factor a second time would give 4 times the old value.
  EXPECT_EQ(after[shared], before[shared] * 2.0f);
  for (unsigned t : s.charts[2]->triangles)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned id = m.texCoordTriIndices(t, 0)[k];
      // Triangle 3 now refers to the shared coordinate, which moved with chart 1, so it is left
      // out of the check that chart 2 stayed in place.
      if (id != shared) {
        EXPECT_EQ(after[id], before[id]);
      }
    }
}

TEST(NormalizeTrafo, BoxesAndMargins) {
  struct Case {
    const char* name;
    bool uniform, scaleU, scaleV;
    float marginU, marginV;
    Box box;
    Box expected;
  };
  // The box is 0.4 x 0.2 and margins of 0.1 leave 0.8 on each axis, so the factors are 2 for U and
  // 4 for V. The uniform case uses 2 for both, giving a height of 0.4 and an upper end of 0.5.
  const Box box({0.2f, 0.1f}, {0.6f, 0.3f});
  const std::vector<Case> cases = {
      {"uniform takes the smaller factor", true, false, false, 0.1f, 0.1f, box,
       Box({0.1f, 0.1f}, {0.9f, 0.5f})},
      {"both axes", false, true, true, 0.1f, 0.1f, box, Box({0.1f, 0.1f}, {0.9f, 0.9f})},
      {"only U", false, true, false, 0.1f, 0.1f, box, Box({0.1f, 0.1f}, {0.9f, 0.3f})},
      {"only V", false, false, true, 0.1f, 0.1f, box, Box({0.1f, 0.1f}, {0.5f, 0.9f})},
      {"zero width, uniform: factor min(1, cV)", true, false, false, 0.1f, 0.1f,
       Box({0.5f, 0.0f}, {0.5f, 2.0f}), Box({0.1f, 0.1f}, {0.1f, 0.9f})},
      {"zero width, U axis keeps 1", false, true, true, 0.1f, 0.1f, Box({0.5f, 0.0f}, {0.5f, 0.4f}),
       Box({0.1f, 0.1f}, {0.1f, 0.9f})},
      {"zero margins", true, false, false, 0.0f, 0.0f, Box({-1.0f, -1.0f}, {1.0f, 3.0f}),
       Box({0.0f, 0.0f}, {0.5f, 1.0f})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto trafo = utils::getNormalizeTrafo(c.uniform, c.scaleU, c.scaleV, c.marginU, c.marginV, c.box);
    ASSERT_NE(trafo, nullptr);
    // The lower corner must land on the margins in every case, even on an axis that is not scaled:
    // "only U" still moves V from 0.1 to 0.1 + 0.2 = 0.3 at its upper end.
    const Vec2f lo = applied(trafo, c.box.min), hi = applied(trafo, c.box.max);
    EXPECT_NEAR(lo.x, c.expected.min.x, 1e-6f);
    EXPECT_NEAR(lo.y, c.expected.min.y, 1e-6f);
    EXPECT_NEAR(hi.x, c.expected.max.x, 1e-6f);
    EXPECT_NEAR(hi.y, c.expected.max.y, 1e-6f);
  }
}

TEST(NormalizeTrafo, PaddingAndTextureSizeGiveTheMargins) {
  // Padding 2 on 512 x 256: margins 2/512 and 2/256; both axes stretched.
  const Box box({0.0f, 0.0f}, {1.0f, 1.0f});
  // The texture is not square, so exchanging width and height would swap the two margins and fail
  // the checks below.
  auto trafo = utils::getNormalizeTrafo(false, true, true, 2u, {512u, 256u}, box);
  ASSERT_NE(trafo, nullptr);
  const Vec2f lo = applied(trafo, box.min), hi = applied(trafo, box.max);
  EXPECT_FLOAT_EQ(lo.x, 0.00390625f);
  EXPECT_FLOAT_EQ(lo.y, 0.0078125f);
  EXPECT_FLOAT_EQ(hi.x, 1.0f - 0.00390625f);
  EXPECT_FLOAT_EQ(hi.y, 1.0f - 0.0078125f);
}

TEST(NormalizeTrafo, RefusedInputs) {
  const Box box({0.2f, 0.1f}, {0.6f, 0.3f});
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, 0.1f, 0.1f, Box()), nullptr);  // empty box
  // The minimum in U is greater than the maximum, so this box is inverted rather than merely flat;
  // a flat one is accepted.
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, 0.1f, 0.1f, Box({1, 1}, {0, 2})), nullptr);
  EXPECT_EQ(utils::getNormalizeTrafo(false, false, false, 0.1f, 0.1f, box), nullptr);  // no axis
  // The room left is 1 - 2 * margin: 0 here, and 1 - 1.4 = -0.4 in the next case, which would give
  // a negative factor.
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, 0.5f, 0.1f, box), nullptr);   // no room left
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, 0.1f, 0.7f, box), nullptr);   // mirrored
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, kNaN, 0.1f, box), nullptr);
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, 0.1f, 0.1f, Box({0, 0}, {kInf, 1})), nullptr);
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, 1u, {0u, 256u}, box), nullptr);      // zero width
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, 1u, {256u, 0u}, box), nullptr);      // zero height
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, 128u, {256u, 512u}, box), nullptr);  // 2p = W
  // The largest padding that still fits: 256 - 2 * 127 leaves 2 texels of width.
  EXPECT_NE(utils::getNormalizeTrafo(true, false, false, 127u, {256u, 512u}, box), nullptr);
  // Without charts there is no box to map, so the form that takes a chart list returns null as
  // well.
  EXPECT_EQ(utils::getNormalizeTrafo(true, false, false, 1u, {256u, 256u}, ChartList()), nullptr);
}

TEST(Normalize, MapsAllChartsIntoTheUnitSquareOrChangesNothing) {
  Squares s = makeSquares({{1.0f, {-3.0f, 2.0f}, 2.0f}, {1.0f, {4.0f, -1.0f}, 1.0f}});
  const std::vector<Vec2f> before = allTexCoords(*s.mesh, 0);
  // Padding 200 on both sides needs 400 of 256 texels, so no transformation exists and the
  // coordinates must stay untouched.
  EXPECT_FALSE(utils::normalize(true, false, false, 200u, {256u, 256u}, s.charts));
  EXPECT_EQ(allTexCoords(*s.mesh, 0), before);

  // The charts share one transformation built from their common box, U from -3 to 5 and V from -1
  // to 4. Normalising each chart by itself would lose their relative positions.
  ASSERT_TRUE(utils::normalize(true, false, false, 1u, {256u, 256u}, s.charts));
  Box all;
  for (const ChartPtr& chart : s.charts) all.extend(boxOf(*s.mesh, *chart));
  // The longer axis (U, 8 wide) spans [1/256, 1 - 1/256]; the aspect ratio is kept.
  EXPECT_NEAR(all.min.x, 1.0f / 256, 1e-6f);
  EXPECT_NEAR(all.max.x, 1.0f - 1.0f / 256, 1e-6f);
  EXPECT_NEAR(all.min.y, 1.0f / 256, 1e-6f);
  EXPECT_NEAR((all.max.y - all.min.y) / (all.max.x - all.min.x), 5.0f / 8.0f, 1e-5f);
}

TEST(TransformUVs, ChartUnitAndMeshForms) {
  Squares s = makeSquares({{1.0f, {1.0f, 1.0f}, 1.0f}, {1.0f, {3.0f, 1.0f}, 1.0f}});
  auto shift = std::make_shared<orb2DTranslation<float>>(1.0f, -1.0f);
  const std::vector<Vec2f> before = allTexCoords(*s.mesh, 0);

  // A chart list whose charts name a unit without coordinates changes nothing.
  auto stranger = std::make_shared<Chart>(7, s.mesh, 5);
  // The stray chart gets real UV points of chart 1, so ignoring its unit and moving unit 0 instead
  // would show. The null entry beside it must be skipped.
  stranger->uvPoints = s.charts[1]->uvPoints;
  utils::transformUVs(shift, ChartList{stranger, nullptr});
  EXPECT_EQ(allTexCoords(*s.mesh, 0), before);

  utils::transformUVs(shift, ChartList{s.charts[1]});
  EXPECT_EQ(boxOf(*s.mesh, *s.charts[1]).min, Vec2f(2.0f, 0.0f));
  // Chart 2 is not in the list and keeps its corner.
  EXPECT_EQ(boxOf(*s.mesh, *s.charts[2]).min, Vec2f(3.0f, 1.0f));

  // The mesh form moves all coordinates of the unit, so chart 1 is shifted a second time and chart
  // 2 for the first.
  utils::transformUVs(s.mesh, shift, 0);
  EXPECT_EQ(boxOf(*s.mesh, *s.charts[1]).min, Vec2f(3.0f, -1.0f));
  EXPECT_EQ(boxOf(*s.mesh, *s.charts[2]).min, Vec2f(4.0f, 0.0f));
  utils::transformUVs(s.mesh, shift, 6);  // no coordinates: nothing
  utils::transformUVs(s.mesh, nullptr, 0);
  EXPECT_EQ(boxOf(*s.mesh, *s.charts[2]).min, Vec2f(4.0f, 0.0f));
}

TEST(TransformUVs, CoordinatesSharedByUVPointsOfAChartMoveOnce) {
  // Two coordinates of chart 3 belong to two UV points each; scaling and moving the chart moves
  // every corner exactly once.
  packing_test::Charts s = packing_test::makeSharedCoordinateCharts();
  const std::vector<Vec2f> before = packing_test::cornerUVs(*s.mesh, *s.charts[3]);
  auto shift = std::make_shared<orb2DTranslation<float>>(1.0f, -1.0f);
  utils::transformUVs(shift, std::shared_ptr<const Chart>(s.charts[3]));
  std::vector<Vec2f> after = packing_test::cornerUVs(*s.mesh, *s.charts[3]);
  // Moving once per UV point instead of once per coordinate would shift the shared corners by (2,
  // -2).
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i] + Vec2f(1.0f, -1.0f)) << i;

  // 3D area 1, UV area 1: ratio 0.25 doubles the chart about the origin.
  utils::scaleChartToRatio(s.mesh, s.charts[3], 0, 0.25);
  after = packing_test::cornerUVs(*s.mesh, *s.charts[3]);
  // The shift came first, so it is doubled too. Exact comparison works because multiplying a float
  // by 2 does not round.
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], (before[i] + Vec2f(1.0f, -1.0f)) * 2.0f) << i;
  EXPECT_NEAR(uvAreaOf(*s.mesh, *s.charts[3]), 4.0, 1e-5);
}
