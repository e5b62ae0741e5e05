// The as-rigid-as-possible flattening: an isometric layout (at any scale) is a fixed point, a noisy
// layout of a flat chart converges to a rigid one, a curved chart loses area distortion against the
// conformal map without flipping, and bad input gives 8 without NaN in the output.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/parametrization/ARAPParametrization.h"
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "parametrization/param_test_meshes.h"
#include "tools/ThreadBudget.h"

using namespace paramtest;
using orb::uv::ARAPParametrization;
using orb::uv::LSCMParametrization;
using orb::uv::UnwrapProgressReporter;

namespace {

constexpr unsigned kUnit = 0;

std::shared_ptr<ARAPParametrization> arapFor(const std::shared_ptr<UVMesh>& mesh, unsigned iterations,
                                             double epsilon = 1e-8) {
  auto arap = std::make_shared<ARAPParametrization>();
  arap->setRawMesh(mesh);
  arap->setTextureUnit(kUnit);
  arap->setMaximumIterations(iterations);
  arap->setConvergenceEpsilon(epsilon);
  return arap;
}

unsigned countFlipped(const UVMesh& mesh, const Chart& chart) {
  unsigned n = 0;
  for (double a : signedUVAreas(mesh, chart, kUnit))
    if (!(a > 0.0)) ++n;
  return n;
}

double uvDiameter(const UVMesh& mesh, const Chart& chart) {
  Vec2d lo(1e300, 1e300), hi(-1e300, -1e300);
  for (unsigned uv : chart.uvPoints) {
    const Vec2f p = mesh.getUVPointTexCoord(uv, kUnit);
    lo = Vec2d(std::min(lo.x, double(p.x)), std::min(lo.y, double(p.y)));
    hi = Vec2d(std::max(hi.x, double(p.x)), std::max(hi.y, double(p.y)));
  }
  return (hi - lo).length();
}

// Normalised area distortion sum A (J / Jm + Jm / J - 2) / sum A, J the UV area over the 3D area of
// a triangle and Jm that ratio over the whole chart.
double areaDistortion(const UVMesh& mesh, const Chart& chart) {
  std::vector<double> a3, auv;
  double s3 = 0.0, suv = 0.0;
  const auto areas = signedUVAreas(mesh, chart, kUnit);
  for (std::size_t i = 0; i < chart.triangles.size(); ++i) {
    const Vec3u& t = mesh.triangle(chart.triangles[i]);
    const orb::math::Vec3<double> p0(mesh.point(t.x)), p1(mesh.point(t.y)), p2(mesh.point(t.z));
    a3.push_back(0.5 * (p1 - p0).cross(p2 - p0).length());
    auv.push_back(areas[i]);
    s3 += a3.back();
    suv += auv.back();
  }
  const double mean = suv / s3;
  double total = 0.0;
  for (std::size_t i = 0; i < a3.size(); ++i) {
    const double j = auv[i] / a3[i];
    total += a3[i] * (j / mean + mean / j - 2.0);
  }
  return total / s3;
}

}  // namespace

// A developable strip laid out at its development times 3, turned, is left as it is: ARAP keeps the
// chart's scale (a fit of rotations alone would shrink it to scale 1).
TEST(ARAP, IsometryTimesThreeIsAFixedPoint) {
  const unsigned nx = 20, ny = 6;
  const float radius = 1.5f, span = 2.5f, height = 2.0f;
  auto raw = cylinderStrip(nx, ny, radius, span, height);
  const double c = std::cos(0.7), s = std::sin(0.7);
  setPointUVs(*raw, kUnit, [&](unsigned p) {
    const Vec2d d = cylinderDevelopment(nx, ny, radius, span, height, p % (nx + 1), p / (nx + 1)) * 3.0;
    return Vec2f(float(c * d.x - s * d.y + 5.0), float(s * d.x + c * d.y - 2.0));
  });
  OneChart one = oneChart(raw);
  std::vector<Vec2f> before;
  for (unsigned uv : one.chart->uvPoints) before.push_back(one.mesh->getUVPointTexCoord(uv, kUnit));
  const double diameter = uvDiameter(*one.mesh, *one.chart);
  EXPECT_EQ(arapFor(one.mesh, 10)->apply(one.chart, nullptr), 0u);
  std::size_t i = 0;
  double worst = 0.0;
  for (unsigned uv : one.chart->uvPoints)
    worst = std::max(worst, double((one.mesh->getUVPointTexCoord(uv, kUnit) - before[i++]).length()));
  EXPECT_LE(worst, 1e-6 * diameter);
  EXPECT_NEAR(uvDiameter(*one.mesh, *one.chart) / diameter, 1.0, 1e-6);
}

// A flat chart whose UVs are its own positions plus noise converges to a rigid layout.
TEST(ARAP, NoisyStartConvergesToARigidLayout) {
  const unsigned n = 12;
  auto raw = jitteredPlane(n, 0.2f);
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  setPointUVs(*raw, kUnit,
              [&](unsigned p) { return Vec2f(raw->point(p).x + noise(rng), raw->point(p).y + noise(rng)); });
  OneChart one = oneChart(raw);
  auto residual = [&] {
    return chartSimilarityDeviation(*one.mesh, *one.chart, kUnit,
                                    [&](unsigned p) { return Vec2d(raw->point(p).x, raw->point(p).y); });
  };
  const double start = residual();
  EXPECT_GT(start, 0.03);
  auto arap = arapFor(one.mesh, 10, 0.0);
  EXPECT_EQ(arap->apply(one.chart, nullptr), 0u);
  EXPECT_LE(residual(), 0.01) << "from " << start;
  arap->setMaximumIterations(90);
  EXPECT_EQ(arap->apply(one.chart, nullptr), 0u);
  EXPECT_LE(residual(), 1e-5);
  EXPECT_EQ(countFlipped(*one.mesh, *one.chart), 0u);
}

// On a curved chart, after the conformal map: no flipped triangle, and at most half its area
// distortion after 10 iterations.
TEST(ARAP, HemisphereAfterTheConformalMap) {
  for (unsigned n : {8u, 24u}) {  // 81 and 625 points
    SCOPED_TRACE(n);
    OneChart one = oneChart(hemisphere(n));
    auto lscm = std::make_shared<LSCMParametrization>();
    lscm->setRawMesh(one.mesh);
    lscm->setTextureUnit(kUnit);
    ASSERT_EQ(lscm->apply(one.chart, nullptr), 0u);
    EXPECT_EQ(countFlipped(*one.mesh, *one.chart), 0u);
    const double conformal = areaDistortion(*one.mesh, *one.chart);
    const double size = uvDiameter(*one.mesh, *one.chart);
    EXPECT_EQ(arapFor(one.mesh, n == 8 ? 10 : 200)->apply(one.chart, nullptr), 0u);
    EXPECT_TRUE(allFinite(*one.mesh, *one.chart, kUnit));
    EXPECT_EQ(countFlipped(*one.mesh, *one.chart), 0u);
    EXPECT_LE(areaDistortion(*one.mesh, *one.chart), 0.5 * conformal) << "conformal " << conformal;
    // The chart keeps its size (no shrinking over the iterations).
    EXPECT_GT(uvDiameter(*one.mesh, *one.chart), 0.5 * size);
  }
}

TEST(ARAP, AllPointsPinnedFails) {
  auto raw = jitteredPlane(4, 0.1f);
  setPointUVs(*raw, kUnit, [&](unsigned p) { return Vec2f(raw->point(p).x, raw->point(p).y); });
  OneChart one = oneChart(raw);
  for (unsigned uv : one.chart->uvPoints) one.mesh->setUVPointPinned(uv, true, kUnit);
  EXPECT_EQ(arapFor(one.mesh, 10)->apply(one.chart, nullptr), ARAPParametrization::kFailed);
}

// Zero iterations: the UVs stay bit for bit and the result is 0; a chart without pins keeps its
// last free point where it was.
TEST(ARAP, ZeroIterationsAndTheAutomaticPin) {
  auto raw = jitteredPlane(6, 0.2f);
  setPointUVs(*raw, kUnit, [&](unsigned p) {
    return Vec2f(raw->point(p).x * 2.0f, raw->point(p).y + 0.1f * raw->point(p).x);
  });
  OneChart one = oneChart(raw);
  const std::vector<Vec2f> before(raw->meshData().texCoords[kUnit].coords);
  EXPECT_EQ(arapFor(one.mesh, 0)->apply(one.chart, nullptr), 0u);
  EXPECT_EQ(raw->meshData().texCoords[kUnit].coords, before);
  const unsigned last = *one.chart->uvPoints.rbegin();
  const Vec2f lastUV = one.mesh->getUVPointTexCoord(last, kUnit);
  EXPECT_EQ(arapFor(one.mesh, 5)->apply(one.chart, nullptr), 0u);
  EXPECT_EQ(one.mesh->getUVPointTexCoord(last, kUnit), lastUV);
  EXPECT_NE(raw->meshData().texCoords[kUnit].coords, before);
}

namespace {
// A UV mesh whose edge-weight writes throw.
class ThrowingMesh : public UVMesh {
 public:
  explicit ThrowingMesh(std::shared_ptr<orb::geometry::IRawMesh> m, bool logic)
      : UVMesh(std::move(m)), logic(logic) {}
  void setTriangleEdgeWeights(unsigned, const Vec3d&) override {
    if (logic) throw std::invalid_argument("weights refused");
    throw 7;
  }
  bool logic;
};
}  // namespace

TEST(ARAP, ExceptionsAreReportedOnStandardOutput) {
  for (bool logic : {true, false}) {
    auto raw = jitteredPlane(3, 0.0f);
    setPointUVs(*raw, kUnit, [&](unsigned p) { return Vec2f(raw->point(p).x, raw->point(p).y); });
    auto mesh = std::make_shared<ThrowingMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(raw), logic);
    mesh->createUVTriangles(kUnit, false);
    mesh->createChartIdxArray(kUnit);
    mesh->createUVPointFeatures(kUnit);
    std::vector<std::shared_ptr<Chart>> charts;
    orb::uv::utils::createCharts(mesh, charts, kUnit, [](unsigned) { return 0u; });
    auto arap = std::make_shared<ARAPParametrization>();
    arap->setRawMesh(mesh);
    arap->setTextureUnit(kUnit);
    testing::internal::CaptureStdout();
    const unsigned r = arap->apply(charts[1], nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, ARAPParametrization::kFailed);
    EXPECT_EQ(out, logic ? "weights refused\n" : "error\n");
  }
}

namespace {
// A UV mesh whose rotation writes throw.
class ThrowingRotationsMesh : public UVMesh {
 public:
  explicit ThrowingRotationsMesh(std::shared_ptr<orb::geometry::IRawMesh> m) : UVMesh(std::move(m)) {}
  void setTriangle2DRotation(unsigned, const Vec2d&) override {
    throw std::invalid_argument("rotation refused");
  }
};

// Rings of a hemisphere of 24,200 triangles: a chart large enough for the local step to run on
// several threads.
constexpr unsigned kLargeChartRings = 110;

// The hemisphere of the mesh as one chart, flattened by the conformal map; null when that failed.
std::shared_ptr<Chart> conformalHemisphereChart(const std::shared_ptr<UVMesh>& mesh) {
  mesh->createUVTriangles(kUnit, false);
  mesh->createChartIdxArray(kUnit);
  mesh->createUVPointFeatures(kUnit);
  std::vector<std::shared_ptr<Chart>> charts;
  orb::uv::utils::createCharts(mesh, charts, kUnit, [](unsigned) { return 0u; });
  if (charts.size() != 2) return nullptr;
  auto lscm = std::make_shared<LSCMParametrization>();
  lscm->setRawMesh(mesh);
  lscm->setTextureUnit(kUnit);
  return lscm->apply(charts[1], nullptr) == 0u ? charts[1] : nullptr;
}
}  // namespace

// A chart large enough for the local step to run on several threads: an exception there still
// reaches the handler (its message, and 8) instead of ending the process.
TEST(ARAP, ExceptionsOfTheParallelLocalStepAreReported) {
  auto mesh = std::make_shared<ThrowingRotationsMesh>(
      std::static_pointer_cast<orb::geometry::IRawMesh>(hemisphere(kLargeChartRings)));
  const std::shared_ptr<Chart> chart = conformalHemisphereChart(mesh);
  ASSERT_NE(chart, nullptr);
  auto arap = arapFor(mesh, 2);
  testing::internal::CaptureStdout();
  const unsigned r = arap->apply(chart, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, ARAPParametrization::kFailed);
  EXPECT_EQ(out, "rotation refused\n");
}

// The local steps of a large chart run on the threads of the calling thread's budget; the
// layout is bit for bit the same on one thread and on several.
TEST(ARAP, LayoutDoesNotDependOnTheThreadCount) {
  std::vector<std::vector<Vec2f>> layouts;
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const orb::uv::detail::ThreadBudgetScope budget(threads);
    auto mesh = std::make_shared<UVMesh>(
        std::static_pointer_cast<orb::geometry::IRawMesh>(hemisphere(kLargeChartRings)));
    const std::shared_ptr<Chart> chart = conformalHemisphereChart(mesh);
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(arapFor(mesh, 3)->apply(chart, nullptr), 0u);
    std::vector<Vec2f> uvs;
    for (unsigned uv : chart->uvPoints) uvs.push_back(mesh->getUVPointTexCoord(uv, kUnit));
    layouts.push_back(uvs);
  }
  for (std::size_t i = 1; i < layouts.size(); ++i) {
    ASSERT_EQ(layouts[i].size(), layouts[0].size());
    for (std::size_t k = 0; k < layouts[0].size(); ++k)
      ASSERT_TRUE(layouts[i][k].x == layouts[0][k].x && layouts[i][k].y == layouts[0][k].y) << i << " " << k;
  }
}

// Bad input: no UV triangles, points on one line (no weight anywhere), a chart with a collapsed
// corner (its lone UV point joins its partner and leaves the chart), NaN coordinates.
TEST(ARAP, BadInputFailsCleanly) {
  {
    auto raw = jitteredPlane(3, 0.0f);
    OneChart one = oneChart(raw);
    auto arap = arapFor(one.mesh, 10);
    arap->setTextureUnit(5);  // no UV triangles there
    EXPECT_EQ(arap->apply(one.chart, nullptr), ARAPParametrization::kFailed);
    EXPECT_EQ(std::make_shared<ARAPParametrization>()->apply(one.chart, nullptr),
              ARAPParametrization::kFailed);
  }
  {
    std::vector<Vec3u> tris;
    for (unsigned i = 0; i + 2 < 6; ++i) tris.emplace_back(i, i + 1, i + 2);
    std::vector<Vec3f> pts;
    for (unsigned i = 0; i < 6; ++i) pts.emplace_back(float(i), 0.0f, 0.0f);
    auto raw = makeMesh(pts, tris);
    setPointUVs(*raw, kUnit, [](unsigned p) { return Vec2f(float(p), float(p % 2)); });
    OneChart one = oneChart(raw);
    EXPECT_EQ(arapFor(one.mesh, 10)->apply(one.chart, nullptr), ARAPParametrization::kFailed);
  }
  {
    // Triangle 1 repeats point 1: its corner 2 has a UV point of its own that only touches weights of
    // 0 and joins the UV point of corner 1 across the collapsed edge.
    auto raw = makeMesh({Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(1, 1, 0)},
                        {Vec3u(0, 1, 3), Vec3u(0, 3, 2), Vec3u(1, 1, 3)});
    orb::test::setUVs(*raw, kUnit, {Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1), Vec2f(1, 1), Vec2f(1.5f, 0.0f)},
                      {Vec3u(0, 1, 3), Vec3u(0, 3, 2), Vec3u(1, 4, 3)});
    OneChart one = oneChart(raw);
    const unsigned lone = one.mesh->edgeUVPoint(3 * 2 + 1, kUnit);
    const unsigned partner = one.mesh->edgeUVPoint(3 * 2 + 0, kUnit);
    ASSERT_NE(lone, partner);
    ASSERT_TRUE(one.chart->uvPoints.count(lone));
    arapFor(one.mesh, 10)->apply(one.chart, nullptr);
    EXPECT_FALSE(one.chart->uvPoints.count(lone));
    EXPECT_FALSE(one.mesh->isUVPointUsed(lone, kUnit));
    EXPECT_EQ(one.mesh->edgeUVPoint(3 * 2 + 1, kUnit), partner);
    EXPECT_TRUE(allFinite(*one.mesh, *one.chart, kUnit));
  }
  {
    auto raw = jitteredPlane(5, 0.1f);
    setPointUVs(*raw, kUnit, [&](unsigned p) { return Vec2f(raw->point(p).x, raw->point(p).y); });
    raw->setPoint(gridPoint(5, 2, 2), Vec3f(NAN, 0.0f, 0.0f));
    OneChart one = oneChart(raw);
    const unsigned r = arapFor(one.mesh, 10)->apply(one.chart, nullptr);
    EXPECT_TRUE(r == 0u || r == ARAPParametrization::kFailed) << r;
    for (unsigned t : one.chart->triangles)
      for (unsigned k = 0; k < 3; ++k) {
        const Vec2f uv = raw->edgeStartTexCoord(3 * t + k, kUnit);
        EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
      }
  }
}

// A UV point whose only triangle repeats the mesh point of its neighbour has no weight and no
// collapsed edge of its own: it shares the neighbour's variable and moves with it, so the triangle
// stays collapsed in UV instead of leaving a spike where the conformal map put it.
TEST(ARAP, PointOfATriangleWithARepeatedPointFollowsItsNeighbour) {
  const unsigned n = 8;
  auto shape = hemisphere(n);
  std::vector<Vec3f> points;
  for (unsigned p = 0; p < shape->pointSlots(); ++p) points.push_back(shape->point(p));
  std::vector<Vec3u> triangles;
  for (unsigned t : shape->triangles()) triangles.push_back(shape->triangle(t));
  const unsigned border = gridPoint(n, 0, 0);
  const unsigned lone = unsigned(points.size());
  points.push_back(points[border] * 1.1f);
  triangles.emplace_back(lone, border, border);
  OneChart one = oneChart(makeMesh(points, triangles));
  orb::uv::ChartParametrizationStrategyCollection k;
  k.appendStrategy(std::make_shared<LSCMParametrization>());
  k.appendStrategy(arapFor(one.mesh, 10));
  k.setRawMesh(one.mesh);
  k.setTextureUnit(kUnit);
  ASSERT_EQ(k.apply(one.chart, nullptr), 0u);
  const unsigned t = unsigned(triangles.size() - 1);
  const Vec2f a = one.mesh->edgeStartTexCoord(3 * t, kUnit),
              b = one.mesh->edgeStartTexCoord(3 * t + 1, kUnit);
  EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y));
  EXPECT_LE(double((a - b).length()), 1e-6 * uvDiameter(*one.mesh, *one.chart));
}

// On its own, on a host layout whose two pieces share texture coordinate ids (as exporters that merge
// equal coordinates write them): improving one piece leaves the other where it was.
TEST(ARAP, CoordinatesSharedAcrossMeshPointsAreSplit) {
  SharedCoordinatePieces s = sharedCoordinatePieces(4, [](unsigned i, unsigned j) {
    return Vec3f(2.0f * float(i) + 0.5f * float(j), 0.5f * float(j), 0.3f * float(i * j));
  });
  ASSERT_EQ(s.charts.size(), 3u);
  std::vector<Vec2f> before;
  for (unsigned t : s.charts[1]->triangles)
    for (unsigned c = 0; c < 3; ++c) before.push_back(s.raw->edgeStartTexCoord(3 * t + c, kUnit));
  EXPECT_EQ(arapFor(s.mesh, 10)->apply(s.charts[2], nullptr), 0u);
  std::size_t i = 0;
  for (unsigned t : s.charts[1]->triangles)
    for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(s.raw->edgeStartTexCoord(3 * t + c, kUnit), before[i++]);
}

TEST(ARAP, ArraysAreOwnedOnlyWhenCreatedHere) {
  auto raw = jitteredPlane(3, 0.0f);
  OneChart one = oneChart(raw);
  one.mesh->createEdgeWeights();  // existed before: stays
  {
    auto arap = arapFor(one.mesh, 1);
    EXPECT_TRUE(one.mesh->hasTriangle2DPositions() && one.mesh->hasTriangle2DRotations() &&
                one.mesh->hasUVPointMappedIndex());
    auto copy = arap->clone();  // a copy owns nothing
    copy.reset();
    EXPECT_TRUE(one.mesh->hasTriangle2DPositions());
  }
  EXPECT_FALSE(one.mesh->hasTriangle2DPositions());
  EXPECT_FALSE(one.mesh->hasTriangle2DRotations());
  EXPECT_FALSE(one.mesh->hasUVPointMappedIndex());
  EXPECT_TRUE(one.mesh->hasEdgeWeights());
}

// In a collection after the conformal map: steps 3 + 2; a cancelled conformal map still lets ARAP run,
// which stops at its first progress check; results are ORed.
TEST(ARAP, InACollectionAfterTheConformalMap) {
  OneChart one = oneChart(hemisphere(10));
  orb::uv::ChartParametrizationStrategyCollection k;
  k.appendStrategy(std::make_shared<LSCMParametrization>());
  k.appendStrategy(std::make_shared<ARAPParametrization>());
  k.setRawMesh(one.mesh);
  k.setTextureUnit(kUnit);
  EXPECT_EQ(k.getNumStepsEstimate(one.mesh), 5u);
  EXPECT_EQ(k.apply(one.chart, nullptr), 0u);
  EXPECT_EQ(countFlipped(*one.mesh, *one.chart), 0u);
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  reporter->cancelCallback = [] { return true; };
  EXPECT_EQ(k.apply(one.chart, reporter), orb::uv::ChartParametrizationStrategy::kCancelled);
}
