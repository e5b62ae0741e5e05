/*
 * Checks the area, bounding box, centre and distortion measures on small hand-built meshes whose
 * results can be worked out on paper. A test builds a raw mesh, gives it UVs and often chart ids,
 * wraps it as a UVMesh and calls the measures on the wrapper. The raw mesh stays the one being
 * measured: later changes to its UVs or ids show up in the next call through the wrapper. Flat
 * frames and UV triangles are derived data, so some calls give sentinels or empty boxes until
 * these exist. The last test runs the chart tools over damaged meshes, units and ids.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/BoundaryLoops.h"
#include "orbuv/tools/ChartIndices.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/tools/MeshMeasures.h"

using namespace orb::test;
using namespace orb::uv::utils;
using orb::geometry::BitField;
using orb::uv::Chart;
using orb::uv::UVMesh;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Fills only the triangle list, exactly as passed and without comparing it with the mesh's chart
// indices. uvPoints stays empty, so a test that needs a box from the chart's UV points has to set
// them itself.
std::shared_ptr<Chart> chartOf(const std::shared_ptr<UVMesh>& m, unsigned id, std::vector<unsigned> triangles,
                               unsigned unit = 0) {
  auto c = std::make_shared<Chart>(id, m, unit);
  c->triangles = std::move(triangles);
  return c;
}

// The empty box is inverted, with min at the largest float and max at the lowest, so the first
// finite point taken in by min and max sets both corners.
void expectEmpty(const UVBox2f& box) {
  EXPECT_EQ(box.min.x, FLT_MAX);
  EXPECT_EQ(box.min.y, FLT_MAX);
  EXPECT_EQ(box.max.x, -FLT_MAX);
  EXPECT_EQ(box.max.y, -FLT_MAX);
}

// A tilted 3D triangle and, as its UVs, its own shape turned by angle, scaled by k and moved: the
// 2D copy is built from the edge lengths only, independently of the mesh's flat frames.
struct ScaledCopy {
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<UVMesh> mesh;
  // Builds the raw mesh, its UVs and chart index 1 on unit 0 before wrapping it. The angle is in
  // radians; k is the factor from 3D length to UV length, so k = 2 makes the UV area four times
  // the 3D area.
  ScaledCopy(double angle, double k) {
    const Vec3f q0(0.2f, -0.4f, 1.0f), q1(2.3f, 0.1f, 0.4f), q2(0.7f, 1.9f, 1.6f);
    raw = makeMesh({q0, q1, q2}, {{0, 1, 2}});
    const double l1 = (q1 - q0).length(), l2 = (q2 - q0).length(), l3 = (q2 - q1).length();
    // Law of cosines: cx is how far q2 lies along the edge q0-q1. Here the squared lengths are
    // 5.02, 5.90 and 7.24, so cx = 3.68 / (2 * 2.2405) = 0.821, and the height over that edge is
    // sqrt(5.90 - 0.674) = 2.286.
    const double cx = (l1 * l1 + l2 * l2 - l3 * l3) / (2 * l1);
    const double flat[3][2] = {{0, 0}, {l1, 0}, {cx, std::sqrt(l2 * l2 - cx * cx)}};
    std::vector<Vec2f> uv;
    for (const auto& p : flat) {
      // Rotation and scale come first and the shift last, so the shift is not scaled and leaves
      // the edge lengths at k times the 3D ones.
      const double x = k * (std::cos(angle) * p[0] - std::sin(angle) * p[1]) + 3.0;
      const double y = k * (std::sin(angle) * p[0] + std::cos(angle) * p[1]) - 1.0;
      uv.push_back(Vec2f(float(x), float(y)));
    }
    setUVs(*raw, 0, uv, {{0, 1, 2}});
    raw->createChartIdxArray(0);
    raw->setChartIdx(0, 0, 1);
    mesh = wrap(raw);
  }
};

}  // namespace

TEST(Svd2By2, SingularValues) {
  orb::math::Vec2<double> s;
  EXPECT_TRUE(svd2By2Mat(1, 0, 0, 1, s));
  EXPECT_DOUBLE_EQ(s.x, 1.0);
  EXPECT_DOUBLE_EQ(s.y, 1.0);
  svd2By2Mat(3, 0, 0, 2, s);
  EXPECT_DOUBLE_EQ(s.x, 3.0);
  EXPECT_DOUBLE_EQ(s.y, 2.0);
  // The arguments run row by row. This matrix has determinant 0 * 0 - (-2) * 3 = 6 and no
  // diagonal, so an implementation that merely read the diagonal would give zeros; the larger
  // value must also come first although it belongs to the first column.
  svd2By2Mat(0, -2, 3, 0, s);
  EXPECT_DOUBLE_EQ(s.x, 3.0);
  EXPECT_DOUBLE_EQ(s.y, 2.0);
  // Properties: s1 >= s2 >= 0, s1 * s2 = |det|, s1^2 + s2^2 = squared Frobenius norm.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-5, 5);
  for (int i = 0; i < 100; ++i) {
    const double a = u(rng), b = u(rng), c = u(rng), d = u(rng);
    svd2By2Mat(a, b, c, d, s);
    EXPECT_GE(s.x, s.y);
    // The tolerance grows with the squared larger singular value, because the rounding error of
    // both products grows with the size of the entries.
    EXPECT_NEAR(s.x * s.y, std::fabs(a * d - b * c), 1e-9 * (1 + s.x * s.x));
    EXPECT_NEAR(s.x * s.x + s.y * s.y, a * a + b * b + c * c + d * d, 1e-9 * (1 + s.x * s.x));
  }
}

TEST(TriangleDistortion, ScaledRotatedCopy) {
  for (double k : {0.5, 2.0, 7.0}) {
    ScaledCopy f(0.7, k);
    auto chart = chartOf(f.mesh, 1, {0});
    // The chart scale is 1/k: 3D / UV area = 1 / k^2.
    EXPECT_NEAR(calcChartAreaRatio(f.mesh, 0, chart), 1.0 / (k * k), 1e-5 / (k * k));
    // Besides storing the pair, this call leaves the flat frames in place that the single-triangle
    // call further down depends on; without frames that one returns only the DBL_MAX sentinel.
    computeTriangleDistortionPairs(f.mesh, 0, chart);
    ASSERT_TRUE(f.mesh->hasTriangleDistortion(0));
    const auto& d = f.mesh->getTriangleDistortion(0, 0);
    EXPECT_NEAR(d.x, 0.0, 1e-5) << "k " << k;
    EXPECT_NEAR(d.y, 0.0, 1e-5) << "k " << k;
    // Without the chart scale the area term sees the factor k: k^2 + 1/k^2 - 2; angles stay.
    const auto raw = computeTriangleDistortionPair(f.mesh, 0, 0, 1.0f);
    EXPECT_NEAR(raw.x, 0.0, 1e-5);
    // The term equals (k - 1/k)^2, so shrinking and enlarging by the same factor cost the same: k
    // = 0.5 and k = 2 both give 4 + 0.25 - 2 = 2.25, while k = 7 gives about 47.02. The tolerance
    // follows the k^2 growth.
    EXPECT_NEAR(raw.y, k * k + 1 / (k * k) - 2, 1e-4 * k * k);
    // The whole-mesh form finds the same scale through the chart index.
    f.mesh->setTriangleDistortion(0, {5, 5}, 0);
    // The stored pair has just been overwritten with (5, 5), so a value near 0 can only come from
    // this call. With a null chart the scale is found through chart index 1, which ScaledCopy gave
    // the triangle.
    computeTriangleDistortionPairs(f.mesh, 0, nullptr);
    EXPECT_NEAR(f.mesh->getTriangleDistortion(0, 0).y, 0.0, 1e-5);
  }
}

TEST(TriangleDistortion, DegenerateCases) {
  // UV triangle collapsed to a segment: s2 = 0, both values become 1.
  auto raw =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {5, 5, 5}, {6, 5, 5}}, {{0, 1, 2}, {3, 4, 5}});
  // The two triangles fail in opposite ways: the first has a proper 3D shape but UVs on one line,
  // the second has proper UVs but two coinciding 3D points.
  setUVs(*raw, 0, {{0, 0}, {1, 1}, {2, 2}, {0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}, {3, 4, 5}});
  auto m = wrap(raw);
  double angle = 0, area = 0;
  computeTriangleDistortionPair(angle, area, m, 0, 0, 1.0f);
  EXPECT_EQ(angle, DBL_MAX);  // no flat frames yet
  // Frames are not built on demand by the single-triangle form. Once they exist, the same call on
  // the same triangle turns from the sentinel into a real measurement.
  m->createTriangle2DPositions();
  computeTriangleDistortionPair(angle, area, m, 0, 0, 1.0f);
  EXPECT_EQ(angle, 1.0);
  EXPECT_EQ(area, 1.0);
  // A degenerate 3D triangle has no flat frame; a unit without UVs cannot be measured.
  computeTriangleDistortionPair(angle, area, m, 0, 1, 1.0f);
  EXPECT_EQ(angle, DBL_MAX);
  EXPECT_EQ(area, DBL_MAX);
  computeTriangleDistortionPair(angle, area, m, 3, 0, 1.0f);
  EXPECT_EQ(area, DBL_MAX);
  // Triangle id 77 does not exist in this two-triangle mesh and yields the same sentinel as the
  // other unmeasurable cases.
  computeTriangleDistortionPair(angle, area, m, 0, 77, 1.0f);
  EXPECT_EQ(area, DBL_MAX);
  // Stored: the sentinel for the degenerate triangle, whose blended value is the floor 1e-5.
  computeTriangleDistortionPairs(m, 0, nullptr);
  EXPECT_EQ(m->getTriangleDistortion(1, 0).x, DBL_MAX);
  EXPECT_DOUBLE_EQ(computeGlobalDistortion(m, 0), float(0.5 * 1.0 + 0.5 * 1.0 - 1e-5 + 1e-5));
  // A unit of 8 or more creates nothing and gives 0.
  EXPECT_EQ(computeGlobalDistortion(m, 8), 0.0f);
}

TEST(ChartDistortion, InvariantUnderRotationAndScaleOfTheChart) {
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0.2f}, {0, 1, 0}, {1.2f, 1.1f, 0.5f}}, {{0, 1, 2}, {2, 1, 3}});
  const std::vector<Vec2f> uv = {{0, 0}, {1.3f, 0.1f}, {0.1f, 0.8f}, {1.0f, 1.4f}};
  setUVs(*raw, 0, uv, {{0, 1, 2}, {2, 1, 3}});
  raw->createChartIdxArray(0);
  raw->setChartIdx(0, 0, 1);
  raw->setChartIdx(1, 0, 1);
  auto m = wrap(raw);
  auto chart = chartOf(m, 1, {0, 1});
  const float d1 = computeChartDistortion(m, 0, chart);
  // The lower bound gives the comparison below its meaning: a chart with practically no distortion
  // would pass whatever the scale handling did.
  EXPECT_GT(d1, 2e-5f);  // not an isometry
  const float c = std::cos(1.1f), s = std::sin(1.1f), k = 3.5f;
  for (unsigned i = 0; i < uv.size(); ++i)
    raw->setTexCoord(i, Vec2f(k * (c * uv[i].x - s * uv[i].y), k * (s * uv[i].x + c * uv[i].y)), 0);
  // Measures the same chart record again after its UVs were turned by 1.1 radians and enlarged 3.5
  // times, which multiplies the UV area by 12.25. The chart's own scale has to cancel that factor.
  const float d2 = computeChartDistortion(m, 0, chart);
  EXPECT_NEAR(d2, d1, 1e-4f * d1);
  EXPECT_EQ(computeChartDistortion(m, 0, nullptr), 0.0f);
}

TEST(ChartAreas, MapsPerChartId) {
  auto raw = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
                      {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}});
  setUVs(*raw, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {4, 4}, {5, 4}, {4, 5}},
         {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}});
  auto m = wrap(raw);
  // The entry for id 9 belongs to no chart. It shows that a failing call leaves the map untouched
  // and that a successful one adds to it without clearing it first.
  std::map<unsigned, float> areas{{9, 1.0f}};
  EXPECT_FALSE(calcChartAreas(m, 0, areas));  // no chart index array
  EXPECT_EQ(areas, (std::map<unsigned, float>{{9, 1.0f}}));
  raw->createChartIdxArray(0);
  raw->setChartIdx(0, 0, 1);
  raw->setChartIdx(1, 0, 1);
  raw->setChartIdx(2, 0, 3);
  EXPECT_TRUE(calcChartAreas(m, 0, areas));
  EXPECT_EQ(areas.size(), 5u);  // 0..3 and the old 9
  EXPECT_EQ(areas[0], 0.0f);
  EXPECT_NEAR(areas[1], 1.0f, 1e-6f);
  EXPECT_EQ(areas[2], 0.0f);
  EXPECT_NEAR(areas[3], 0.5f, 1e-6f);
  EXPECT_NEAR(calcChartArea(m, 0, 1), 1.0, 1e-6);

  // This map starts empty, so its size is just the ids 0 to 3, without a leftover 9.
  std::map<unsigned, float> ratios;
  EXPECT_TRUE(calcChartAreaRatios(m, 0, ratios));
  EXPECT_EQ(ratios.size(), 4u);
  EXPECT_EQ(ratios[0], 0.0f);
  // Ratios are 3D area over UV area: the 2 x 2 square of chart 1 has area 4 in 3D and 1 in UV,
  // while chart 3 has 0.5 in both.
  EXPECT_NEAR(ratios[1], 4.0f, 1e-5f);
  EXPECT_NEAR(ratios[3], 1.0f, 1e-5f);
  EXPECT_NEAR(calcChartAreaRatio(m, 0, chartOf(m, 1, {0, 1})), 4.0f, 1e-5f);
  // Without triangles both sums are 0, and the ratio is reported as 0 instead of the NaN that 0 /
  // 0 would give.
  EXPECT_EQ(calcChartAreaRatio(m, 0, chartOf(m, 1, {})), 0.0f);
  EXPECT_NEAR(computeChartArea3D(m, chartOf(m, 1, {0, 1})), 4.0, 1e-6);
  EXPECT_NEAR(computeRawMeshArea3D(m), 4.5, 1e-6);

  // A UV area of 1e-8 is below FLT_EPSILON: ratio 0, and a distortion scale of 0 (counted as 1).
  raw->setTexCoord(5, {4.0001f, 4}, 0);
  // Together with the line before, this leaves legs of 0.0001 and 0.0002, hence the area 0.5 *
  // 0.0001 * 0.0002 = 1e-8.
  raw->setTexCoord(6, {4, 4.0002f}, 0);
  auto tiny = chartOf(m, 3, {2});
  EXPECT_EQ(calcChartAreaRatio(m, 0, tiny), 0.0f);
  computeTriangleDistortionPairs(m, 0, tiny);
  // The reference is computed with an explicit scale of 1. It needs the flat frames and therefore
  // comes after the chart call.
  const auto expected = computeTriangleDistortionPair(m, 0, 2, 1.0f);
  EXPECT_EQ(m->getTriangleDistortion(2, 0).y, expected.y);
}

TEST(ChartAreas, EveryIdUpToTheMaximumGetsAnEntry) {
  // Chart ids 1 and 3 on two triangles: the maps still hold every id 0..3, the unused ones with 0.
  auto raw = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{0, 1, 2}, {2, 1, 3}});
  setUVs(*raw, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {2, 1, 3}});
  raw->createChartIdxArray(0);
  raw->setChartIdx(0, 0, 1);
  raw->setChartIdx(1, 0, 3);
  auto m = wrap(raw);
  std::map<unsigned, float> areas, ratios;
  std::map<unsigned, Vec2f> cogs;
  ASSERT_TRUE(calcChartAreas(m, 0, areas));
  ASSERT_TRUE(calcChartAreaRatios(m, 0, ratios));
  ASSERT_TRUE(calcChartCOGs(m, 0, cogs));
  // Compares the whole key sets, not just the sizes, so a wrong id cannot stand in for a skipped
  // one.
  for (const auto* keys : {&areas, &ratios}) {
    std::set<unsigned> ids;
    for (const auto& kv : *keys) ids.insert(kv.first);
    EXPECT_EQ(ids, (std::set<unsigned>{0, 1, 2, 3}));
  }
  EXPECT_EQ(cogs.size(), 4u);
  EXPECT_EQ(areas[0], 0.0f);
  EXPECT_EQ(areas[2], 0.0f);
  EXPECT_NEAR(areas[1], 0.5f, 1e-6f);
  EXPECT_NEAR(areas[3], 0.5f, 1e-6f);
  EXPECT_EQ(ratios[2], 0.0f);
  EXPECT_NEAR(ratios[3], 4.0f, 1e-5f);
  // An unused id has no texture coordinates to average. NaN marks that, since (0, 0) could be the
  // centre of a real chart.
  EXPECT_TRUE(std::isnan(cogs[2].x) && std::isnan(cogs[2].y));
}

TEST(ChartAreas, CorruptMaximumChartIdStaysSmall) {
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  setUVs(*raw, 0, {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}});
  raw->createChartIdxArray(0);
  // Filling every id up to this maximum, as the other tests expect for small ids, would take more
  // than four billion map entries.
  raw->setChartIdx(0, 0, 0xFFFFFFF0u);
  auto m = wrap(raw);
  std::map<unsigned, float> areas;
  EXPECT_TRUE(calcChartAreas(m, 0, areas));
  // The size is read before the lookup below, because operator[] would insert a missing id and
  // hide its absence.
  EXPECT_EQ(areas.size(), 2u);
  EXPECT_NEAR(areas[0xFFFFFFF0u], 0.5f, 1e-6f);
}

TEST(ChartAreas, CentresCountEachTexCoordOnce) {
  // Texture coordinate 1 and 2 are shared by triangles of charts 2 (lower id) and 1.
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  setUVs(*raw, 0, {{0, 0}, {3, 0}, {0, 3}, {6, 6}}, {{0, 1, 2}, {2, 1, 3}});
  raw->createChartIdxArray(0);
  raw->setChartIdx(0, 0, 2);
  raw->setChartIdx(1, 0, 1);
  auto m = wrap(raw);
  std::map<unsigned, Vec2f> cogs;
  ASSERT_TRUE(calcChartCOGs(m, 0, cogs));
  EXPECT_EQ(cogs.size(), 3u);
  EXPECT_TRUE(std::isnan(cogs[0].x));
  // Coordinates 1 and 2 were already counted for chart 2 through triangle 0, so chart 1 keeps only
  // coordinate 3 at (6, 6). Counting them in both charts would give (3, 3) here. Chart 2 averages
  // (0, 0), (3, 0) and (0, 3) to (1, 1).
  EXPECT_EQ(cogs[1], Vec2f(6, 6));
  EXPECT_EQ(cogs[2], Vec2f(1, 1));
  std::map<unsigned, Vec2f> none;
  EXPECT_FALSE(calcChartCOGs(m, 3, none));
}

TEST(ChartBoxes, UVPointAndChartForms) {
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  setUVs(*raw, 0, {{0, 0}, {2, 0}, {0, 3}, {kNaN, 5}}, {{0, 1, 2}, {2, 1, 3}});
  auto m = wrap(raw);
  UVBox2f box;
  calcTexCoordBoundingBox(m, 0, box, std::set<unsigned>{0, 1}, BitField());
  expectEmpty(box);  // no UV triangles yet
  ASSERT_TRUE(m->createUVTriangles(0));
  // The set holds UV point ids, and 1000, which does not exist, is skipped. The axes are handled
  // separately: point 3 has a NaN x but still raises the maximum y to 5.
  calcTexCoordBoundingBox(m, 0, box, std::set<unsigned>{0, 1, 3, 1000}, BitField());
  EXPECT_EQ(box.min, Vec2f(0, 0));
  EXPECT_EQ(box.max, Vec2f(2, 5));  // the NaN x of UV point 3 never enters
  // A filter keeps only the UV points whose bit is set, here point 1 at (2, 0), so the box shrinks
  // to that point. The default BitField used in the other calls filters nothing.
  BitField filter(4);
  filter.set(1);
  calcTexCoordBoundingBox(m, 0, box, std::set<unsigned>{0, 1}, filter);
  EXPECT_EQ(box.min, Vec2f(2, 0));
  EXPECT_EQ(box.max, Vec2f(2, 0));
  // An empty selection resets the box; the result of the previous call does not survive.
  calcTexCoordBoundingBox(m, 0, box, std::set<unsigned>{}, BitField());
  expectEmpty(box);
  // The vector form takes triangle ids where the set form takes UV points. Triangle 0 brings in
  // all three of its corners, including (0, 3), and the nonexistent triangle 50 is skipped.
  calcTexCoordBoundingBox(m, 0, box, std::vector<unsigned>{0, 50});
  EXPECT_EQ(box.min, Vec2f(0, 0));
  EXPECT_EQ(box.max, Vec2f(2, 3));

  auto a = chartOf(m, 1, {0});
  a->uvPoints = {0, 1};
  auto b = chartOf(m, 2, {1});  // no UV points: leaves the box alone
  // The chart-list form extends the box it is given instead of resetting it. A start box away from
  // the chart shows this: its minimum (-1, -1) has to survive while the maximum grows to (2, 0).
  UVBox2f all(Vec2f(-1, -1), Vec2f(-0.5f, -0.5f));
  calcTexCoordBoundingBox(all, {b});
  EXPECT_EQ(all.min, Vec2f(-1, -1));
  EXPECT_EQ(all.max, Vec2f(-0.5f, -0.5f));
  calcTexCoordBoundingBox(all, {a, b, nullptr});
  EXPECT_EQ(all.min, Vec2f(-1, -1));
  EXPECT_EQ(all.max, Vec2f(2, 0));
  // The single-chart form does reset: box still holds (0, 0) to (2, 3) from the triangle call, and
  // its maximum has to drop to (2, 0).
  calculateChartBoundingBox(a, box, BitField());
  EXPECT_EQ(box.min, Vec2f(0, 0));
  EXPECT_EQ(box.max, Vec2f(2, 0));
}

// A UV point whose corner names a texture coordinate the unit does not have has no position: it is
// left out of both box forms instead of entering as (0, 0).
TEST(ChartBoxes, DanglingTexCoordIdIsLeftOut) {
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  setUVs(*raw, 0, {{1, 1}, {2, 1}, {1, 3}, {4, 5}}, {{0, 1, 2}, {2, 1, 3}});
  auto m = wrap(raw);
  ASSERT_TRUE(m->createUVTriangles(0));
  // Half-edge 5 is 3 * 1 + 2, the last corner of triangle 1. The id must be fetched now, while
  // that corner still names a valid coordinate.
  const unsigned dangling = m->edgeUVPoint(5, 0);  // the UV point at point 3
  ASSERT_NE(dangling, kInvalidId);
  // Done after the UV triangles were built, so the UV point still exists while its corner names
  // coordinate 1000 of only four.
  raw->setTexCoordIndices(1, {2, 1, 1000}, 0);
  UVBox2f box;
  calcTexCoordBoundingBox(m, 0, box, std::set<unsigned>{0, 1, 2, dangling}, BitField());
  // No coordinate lies below 1, so a point wrongly entered as (0, 0) would pull the minimum down,
  // and the old position (4, 5) would push the maximum up.
  EXPECT_EQ(box.min, Vec2f(1, 1));
  EXPECT_EQ(box.max, Vec2f(2, 3));
  // In the triangle form only the broken corner drops out; triangle 1 still contributes its other
  // two.
  calcTexCoordBoundingBox(m, 0, box, std::vector<unsigned>{0, 1});
  EXPECT_EQ(box.min, Vec2f(1, 1));
  EXPECT_EQ(box.max, Vec2f(2, 3));
}

TEST(ChartBoxes, TriangleGroupExpansion) {
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  setUVs(*raw, 0, {{0, 0}, {2, 0}, {0, 4}, {10, 10}, {11, 10}, {10, 12}}, {{0, 1, 2}, {3, 4, 5}});
  auto m = wrap(raw);
  // One group (no group id array): the box of all UVs, 11 x 12.
  EXPECT_NEAR(calcAvgTriangleGroupExpansion(m, 0), 0.5f * (11 + 12), 1e-5f);
  // With group ids each group gets its own box and the results are averaged: 0.5 * (2 + 4) = 3 for
  // group 4 and 0.5 * (1 + 2) = 1.5 for group 9, which makes 2.25.
  raw->createTriangleGroupIdArray();
  raw->setTriangleGroupId(0, 4);
  raw->setTriangleGroupId(1, 9);
  EXPECT_NEAR(calcAvgTriangleGroupExpansion(m, 0), 0.5f * ((2 + 4) + (1 + 2)) / 2, 1e-5f);
  // The list holds triangle ids, not group ids: 1 selects the second triangle, whose group is 9.
  EXPECT_NEAR(calcAvgTriangleGroupExpansion(m, {1}, 0), 0.5f * (1 + 2), 1e-5f);
  EXPECT_EQ(calcAvgTriangleGroupExpansion(m, {}, 0), 0.0f);
  EXPECT_EQ(calcAvgTriangleGroupExpansion(m, 6), 0.0f);
}

TEST(ChartRecordAreas, CalculateChartArea) {
  auto raw = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{0, 1, 2}, {2, 1, 3}});
  // T1 runs clockwise in UV (area -0.5) ; then an infinite UV area.
  setUVs(*raw, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 1}}, {{0, 1, 2}, {3, 4, 5}});
  auto m = wrap(raw);
  auto chart = chartOf(m, 1, {0, 1});
  orbRawMeshTools::calculateChartArea(chart, 0);
  // The areas add up by magnitude. Signed areas of 0.5 and -0.5 would cancel to 0.
  EXPECT_NEAR(chart->uvArea, 1.0f, 1e-6f);
  EXPECT_NEAR(chart->area3D, 4.0f, 1e-6f);
  raw->setTexCoord(3, {kInf, 1}, 0);
  orbRawMeshTools::calculateChartArea(chart, 0);
  // Triangle 1 now has an infinite UV area and is left out of that sum, so one bad coordinate does
  // not spoil the chart. Its 3D area is unaffected and still counts.
  EXPECT_NEAR(chart->uvArea, 0.5f, 1e-6f);
  EXPECT_NEAR(chart->area3D, 4.0f, 1e-6f);
}

// Every chart tool on odd meshes (empty, points only, no neighbour information, a unit without
// coordinates, non-manifold and collapsed triangles, NaN UVs, a corrupt chart id), texture units up
// to 8 and beyond and ids around the markers: documented results, never a crash or an assertion.
TEST(BadInput, ChartToolsOnOddMeshesUnitsAndIds) {
  std::vector<std::shared_ptr<RawMesh>> meshes;
  meshes.push_back(std::make_shared<RawMesh>(3));
  {
    auto m = std::make_shared<RawMesh>(3);
    m->addPoint({0, 0, 0});
    meshes.push_back(m);
  }
  {
    auto m = std::make_shared<RawMesh>(3);
    for (const Vec3f& p : std::vector<Vec3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}) m->addPoint(p);
    m->addTriangle({0, 1, 2});
    m->addTriangle({2, 1, 3});
    meshes.push_back(m);
  }
  {
    // The unit is created but receives no coordinates, which differs from a unit that was never
    // created.
    auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    m->createTexCoords(0);
    m->createChartIdxArray(0);
    meshes.push_back(m);
  }
  {
    // Points 1 and 2 are joined by an edge that four triangles share, and the fifth triangle names
    // point 0 three times.
    auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 1}, {2, 0, -1}},
                      {{0, 1, 2}, {2, 1, 3}, {1, 2, 4}, {2, 1, 5}, {0, 0, 0}});
    setCornerUVs(*m, 0,
                 {{0, 0},
                  {1, 0},
                  {0, 1},
                  {1, 1},
                  {2, 2},
                  {3, 3},
                  {kNaN, 0},
                  {1, 1},
                  {2, 2},
                  {3, 3},
                  {4, 4},
                  {5, 5},
                  {6, 6},
                  {6, 6},
                  {6, 6}});
    m->createChartIdxArray(0);
    m->createTriangleFaceIdxArray();
    m->setChartIdx(2, 0, 0xFFFFFFF0u);
    m->setTriangleFaceIdx(0, 0);
    // Face 5 lies beyond the two faces that the body below is given, so the face tools meet an
    // index without a face.
    m->setTriangleFaceIdx(1, 5);
    meshes.push_back(m);
  }
  const unsigned units[] = {0, 3, 7, 8, kInvalidId};
  // The same numbers serve as triangle, half-edge, point and UV point ids. For the five-triangle
  // mesh 14 is the last half-edge (3 * 5 - 1) and 15 the first one past the end; the largest
  // values sit at and just below the invalid marker.
  const std::vector<unsigned> ids = {0, 1, 5, 14, 15, 1000, 0xFFFFFFFCu, 0xFFFFFFFEu, kInvalidId};
  const std::set<unsigned> idSet(ids.begin(), ids.end());
  orb::geometry::Body body;
  body.addFace()->addTrimmingLoop()->addSegment({{0, 0}, {1, 1}});
  body.addEmptyFace();
  const ArrayContainer::ArrayID none;
  namespace rmt = orbRawMeshTools;
  for (auto& raw : meshes) {
    auto uv = wrap(raw);
    std::shared_ptr<IRawMesh> m = raw;
    for (unsigned u : units) {
      const bool unitOk = u < kNumTextureUnits;
      rmt::UVBox box;
      if (!raw->hasTriangles()) {
        EXPECT_EQ(rmt::calcAvgEdgeLength(m), 0.0f);
        EXPECT_EQ(rmt::calcAvgUVEdgeLength(m, u), 0.0f);
      }
      rmt::calcTexCoordBoundingBox(m, u, box);
      rmt::calcTexCoordBoundingBox(m, u, box, ids);
      rmt::calcTexCoordBoundingBox(m, u, box, idSet);
      rmt::calcTexCoordBoundingBox(m, ids, u, box);
      if (!unitOk) {
        expectEmpty(box);
        EXPECT_EQ(rmt::calculateTexCoordAreaRatio(m, u), 0.0f);
        EXPECT_EQ(rmt::computeChartIndices(m, u, none), 0u);
      }
      // Must come before the array id is requested, which then names the UV triangles just built.
      // An unusable unit is given the default id, meaning no split array.
      if (unitOk) uv->createUVTriangles(u);
      const ArrayContainer::ArrayID uvTris = unitOk ? uv->getUVTrianglesArrayID(u) : none;
      auto chart = std::make_shared<Chart>(1, uv, u);
      chart->triangles = ids;
      chart->uvPoints = idSet;
      rmt::calculateChartArea(chart, u);
      rmt::computeChartIndices(m, u, none);
      rmt::computeChartIndices(m, u, uvTris);
      auto seams = std::make_shared<rmt::SeamMap>();
      rmt::collectChartBoundaryEdges(m, u, seams, none, true);
      rmt::collectChartBoundaryEdges(m, u, seams, uvTris, true);
      rmt::collectFaceBoundaryEdges(m, u, seams, true, &body);
      rmt::collectFaceBoundaryEdges(m, u, seams, {0, 5}, true, &body);
      std::vector<std::vector<unsigned>> loops;
      rmt::collectAllBoundaryLoops(m, loops);
      std::set<std::pair<unsigned, unsigned>> adjacent;
      rmt::collectAdjacentChartIds(m, ids, u, adjacent);
      rmt::updateVertexSplitIndices(m, u, uvTris);

      UVBox2f b2;
      BitField filter(3);
      filter.set(1);
      calcTexCoordBoundingBox(uv, u, b2, idSet, filter);
      calcTexCoordBoundingBox(uv, u, b2, ids);
      calcTexCoordBoundingBox(b2, {chart, nullptr});
      std::map<unsigned, float> values;
      std::map<unsigned, Vec2f> centres;
      // Success is expected exactly when the unit is in range and has both coordinates and a chart
      // index array.
      EXPECT_EQ(calcChartAreas(uv, u, values), unitOk && raw->hasTexCoords(u) && raw->hasChartIdxArray(u));
      calcChartAreaRatios(uv, u, values);
      calcChartCOGs(uv, u, centres);
      // Limits what a corrupt chart id may add to the map. With five triangle slots the bound is
      // 10 + 65537 = 65547 entries.
      EXPECT_LE(values.size(), raw->triangleSlots() * 2 + 65537);
      calcAvgTriangleGroupExpansion(uv, u);
      calcAvgTriangleGroupExpansion(uv, ids, u);
      computeChartDistortion(uv, u, chart);
      computeGlobalDistortion(uv, u);
      calcChartArea(uv, u, 1);
      calcChartAreaRatio(uv, u, chart);
      computeChartArea3D(uv, chart);
      for (unsigned id : ids) {
        rmt::calcTexCoordTriArea(m, id, u);
        rmt::calcTriArea(m, id);
        Vec3f bary;
        Vec2f at;
        rmt::calcBaryCoords(Vec3f(0.2f, 0.2f, 0), id, m, bary);
        rmt::computePointUVFromTriangle(m, u, id, Vec3f(0.2f, 0.2f, 0), at, bary, 1.0f);
        rmt::computeChartSize(m, id, 1, none);
        rmt::computeChartSize(m, id, 1, uvTris);
        std::vector<unsigned> halfEdges, points;
        std::set<unsigned> remaining(ids.begin(), ids.end());
        rmt::getBoundaryLoop(m, id, halfEdges, points, remaining, 0);
        rmt::isBoundaryEdgeRespDegenTris(m, id, true);
        for (unsigned a : {0u, 1u, kInvalidId})
          for (unsigned b : {0u, 1u, kInvalidId}) {
            rmt::isChartBoundaryEdge(m, id, u, a, b);
            rmt::isChartBoundaryPoint(m, id, u, a, b);
          }
        rmt::isTriangleInsideChart(m, id, u);
        rmt::isEdgeStartInsideChart(m, id, u);
        // Starting at 0 makes sure that a DBL_MAX seen below was written by the call. Valid
        // triangles on usable units are not compared, because their result depends on the mesh.
        double angle = 0, area = 0;
        computeTriangleDistortionPair(angle, area, uv, u, id, 1.0f);
        if (!raw->isValidTriangle(id) || !unitOk) {
          EXPECT_EQ(angle, DBL_MAX);
          EXPECT_EQ(area, DBL_MAX);
        }
      }
    }
  }
}
