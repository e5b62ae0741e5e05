// Chart alignment: which charts take part, the directions stored on them, the turn that stands each
// one upright, fixed charts, progress and cancellation, copies, and the run through the unwrapper.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/packing/ChartAutoAlignment.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "orbuv/unwrap/Unwrapper.h"

namespace {

using namespace orb::test;
using orb::uv::Chart;
using orb::uv::ChartAutoAlignment;
using orb::uv::ChartList;
using orb::uv::UnwrapProgressReporter;
namespace utils = orb::uv::utils;

struct ChartSpec {
  unsigned nx, ny;
  Vec3f origin;
  double angle;  // of the UV image of the 3D x axis
};

// Flat charts side by side in one mesh, chart k + 1 from specs[k] (chart index k + 1 in unit 0),
// with the UV layer built and the chart list made from the indices.
struct Scene {
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<orb::uv::UVMesh> mesh;
  ChartList charts;
  std::vector<unsigned> firstTexCoord, endTexCoord;  // per chart id

  explicit Scene(const std::vector<ChartSpec>& specs) : raw(std::make_shared<RawMesh>(3)) {
    firstTexCoord.push_back(0);
    endTexCoord.push_back(0);
    std::vector<unsigned> chartOf;
    for (unsigned k = 0; k < specs.size(); ++k) {
      const ChartSpec& s = specs[k];
      firstTexCoord.push_back(raw->texCoordSlots(0));
      addTurnedChart(*raw, 0, s.nx, s.ny, s.origin, s.angle, Vec2f(30.0f * float(k), 0));
      endTexCoord.push_back(raw->texCoordSlots(0));
      chartOf.resize(raw->triangleSlots(), k + 1);
    }
    raw->buildNeighborInfo(true, true);
    mesh = wrap(raw);
    mesh->createChartIdxArray(0);
    for (unsigned t = 0; t < chartOf.size(); ++t) mesh->setChartIdx(t, 0, chartOf[t]);
    mesh->createUVTriangles(0, false);
    utils::createCharts(mesh, charts, 0);
  }

  // Angle from +v of the UV image of the 3D x axis on chart k (positive towards -u).
  double tilt(unsigned k) const {
    const Vec2f w = raw->texCoord(firstTexCoord[k] + 1, 0) - raw->texCoord(firstTexCoord[k], 0);
    return std::atan2(-double(w.x), double(w.y));
  }
  std::vector<Vec2f> uvs(unsigned k) const {
    std::vector<Vec2f> out;
    for (unsigned id = firstTexCoord[k]; id < endTexCoord[k]; ++id) out.push_back(raw->texCoord(id, 0));
    return out;
  }
};

bool near(const Vec3f& a, const Vec3f& b) { return (a - b).length() < 1e-5f; }

// In the driver's order (mesh, then unit, then fixed ids): every chart that is not fixed gets its
// own direction and comes back upright; the fixed chart and the square (no principal direction)
// keep their UVs bit for bit.
TEST(ChartAutoAlignment, ChartDirectionsStandChartsUpright) {
  Scene s({{8, 2, Vec3f(0, 0, 0), 0.7},
           {8, 2, Vec3f(0, 5, 0), -1.1},
           {4, 4, Vec3f(0, 10, 0), 0.3},
           {6, 1, Vec3f(0, 20, 0), -0.5}});
  ChartAutoAlignment a;
  a.setAutoAlignmentMode(ChartAutoAlignment::ChartDirection);
  a.setRawMesh(s.mesh);
  a.setTextureUnit(0);
  a.setFixedChartIds(std::set<unsigned>{2});
  const auto fixedBefore = s.uvs(2), squareBefore = s.uvs(3);

  EXPECT_EQ(a.computePrincipalAxis(s.charts, nullptr), 0u);
  EXPECT_TRUE(near(s.charts[1]->principalDirection, Vec3f(1, 0, 0)));
  EXPECT_TRUE(near(s.charts[4]->principalDirection, Vec3f(-1, 0, 0)));  // the sense nearer to +v
  EXPECT_EQ(s.charts[2]->principalDirection, Vec3f(0, 0, 0));           // fixed: not computed
  EXPECT_EQ(s.charts[3]->principalDirection, Vec3f(0, 0, 0));
  EXPECT_EQ(a.rotateCharts(s.charts, nullptr), 0u);
  EXPECT_NEAR(s.tilt(1), 0.0, 1e-5);
  EXPECT_NEAR(std::remainder(s.tilt(4) - 3.14159265358979, 6.28318530717959), 0.0, 1e-5);  // -x is up
  EXPECT_EQ(s.uvs(2), fixedBefore);
  EXPECT_EQ(s.uvs(3), squareBefore);
}

// One direction for the whole mesh, found without the fixed charts: a short strip along x (chart
// 1) and a longer one along y (chart 2, fixed) give +x, which every chart receives; only chart 1
// turns. Without fixed charts the long strip sets the direction.
TEST(ChartAutoAlignment, MeshDirectionLeavesOutAndKeepsFixedCharts) {
  const std::vector<ChartSpec> specs = {{6, 1, Vec3f(-3, -0.5f, 0), 0.7}, {1, 12, Vec3f(-0.5f, -6, 1), -0.4}};
  {
    Scene s(specs);
    ChartAutoAlignment a;
    a.setRawMesh(s.mesh);
    a.setTextureUnit(0);
    a.setFixedChartIds(std::vector<unsigned>{2});
    const auto fixedBefore = s.uvs(2);
    EXPECT_EQ(a.computePrincipalAxis(s.charts, nullptr), 0u);
    for (const auto& chart : s.charts) EXPECT_TRUE(near(chart->principalDirection, Vec3f(1, 0, 0)));
    EXPECT_EQ(a.rotateCharts(s.charts, nullptr), 0u);
    EXPECT_NEAR(s.tilt(1), 0.0, 1e-5);
    EXPECT_EQ(s.uvs(2), fixedBefore);
  }
  {
    Scene s(specs);
    ChartAutoAlignment a(s.mesh, 0);
    a.setFixedChartIds(std::set<unsigned>{});
    EXPECT_EQ(a.computePrincipalAxis(s.charts, nullptr), 0u);
    EXPECT_TRUE(near(s.charts[1]->principalDirection, Vec3f(0, 1, 0)));
  }
}

// The fixed set holds every listed id, also above the mesh's largest chart id; a chart whose id is
// not listed is movable whatever its id.
TEST(ChartAutoAlignment, FixedIdsAboveTheChartCountCount) {
  for (const bool fixed : {true, false}) {
    SCOPED_TRACE(fixed);
    Scene s({{8, 2, Vec3f(0, 0, 0), 0.7}});
    auto stray = std::make_shared<Chart>(9, s.mesh, 0);
    stray->triangles = s.charts[1]->triangles;
    ChartList charts{stray};
    ChartAutoAlignment a;
    a.setAutoAlignmentMode(ChartAutoAlignment::ChartDirection);
    a.setRawMesh(s.mesh);
    a.setTextureUnit(0);
    a.setFixedChartIds(fixed ? std::set<unsigned>{9} : std::set<unsigned>{});
    EXPECT_EQ(a.getFixedCharts().size(), fixed ? 10u : 2u);
    const auto before = s.uvs(1);
    EXPECT_EQ(a.computePrincipalAxis(charts, nullptr), 0u);
    EXPECT_EQ(a.rotateCharts(charts, nullptr), 0u);
    if (fixed) {
      EXPECT_EQ(s.uvs(1), before);
    } else {
      EXPECT_NEAR(s.tilt(1), 0.0, 1e-5);
    }
  }
  // Ids that no chart list can hold are ignored instead of sizing the set to billions.
  Scene s({{2, 1, Vec3f(0, 0, 0), 0.0}});
  ChartAutoAlignment a(s.mesh, 0);
  a.setFixedChartIds(std::set<unsigned>{1, 0xFFFFFFFEu});
  EXPECT_EQ(a.getFixedCharts().size(), 2u);
  EXPECT_TRUE(a.getFixedCharts().test(1));
}

// A chart whose direction cannot be computed fails the call, yet every other chart is computed and
// turned; the failed one keeps its UVs.
TEST(ChartAutoAlignment, EveryChartIsComputedAfterAFailure) {
  Scene s({{8, 2, Vec3f(0, 0, 0), 0.7}, {8, 2, Vec3f(0, 5, 0), 1.2}});
  s.raw->setPoint(0, Vec3f(std::numeric_limits<float>::quiet_NaN(), 0, 0));
  ChartAutoAlignment a(s.mesh, 0);
  a.setAutoAlignmentMode(ChartAutoAlignment::ChartDirection);
  const auto brokenBefore = s.uvs(1);
  EXPECT_EQ(a.computePrincipalAxis(s.charts, nullptr), ChartAutoAlignment::kFailedComputation);
  EXPECT_TRUE(near(s.charts[2]->principalDirection, Vec3f(1, 0, 0)));
  EXPECT_EQ(a.rotateCharts(s.charts, nullptr), 0u);
  EXPECT_NEAR(s.tilt(2), 0.0, 1e-5);
  EXPECT_EQ(s.uvs(1), brokenBefore);

  // Without a mesh nothing can be computed or turned.
  ChartAutoAlignment empty;
  EXPECT_EQ(empty.computePrincipalAxis(s.charts, nullptr), ChartAutoAlignment::kFailedComputation);
  EXPECT_EQ(empty.rotateCharts(s.charts, nullptr), 0u);
}

// Progress: the range is the chart count; the mesh mode steps once by it and checks for
// cancellation (the directions are then not written); the rotation steps once per chart and stops
// at the first cancel check. The chart mode has no cancel check.
TEST(ChartAutoAlignment, ProgressAndCancellation) {
  Scene s({{8, 2, Vec3f(0, 0, 0), 0.7}, {8, 2, Vec3f(0, 5, 0), -0.3}});
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  ChartAutoAlignment a(s.mesh, 0);
  EXPECT_EQ(a.computePrincipalAxis(s.charts, reporter), 0u);
  EXPECT_EQ(reporter->currentRange(), s.charts.size());

  bool cancel = true;
  reporter->cancelCallback = [&] { return cancel; };
  for (const auto& chart : s.charts) chart->principalDirection = Vec3f(0, 0, 0);
  EXPECT_EQ(a.computePrincipalAxis(s.charts, reporter), ChartAutoAlignment::kCancelled);
  for (const auto& chart : s.charts) EXPECT_EQ(chart->principalDirection, Vec3f(0, 0, 0));

  a.setAutoAlignmentMode(ChartAutoAlignment::ChartDirection);
  EXPECT_EQ(a.computePrincipalAxis(s.charts, reporter), 0u);
  const auto secondBefore = s.uvs(2);
  ChartList two{s.charts[1], s.charts[2]};
  EXPECT_EQ(a.rotateCharts(two, reporter), ChartAutoAlignment::kCancelled);
  EXPECT_NEAR(s.tilt(1), 0.0, 1e-5);
  EXPECT_EQ(s.uvs(2), secondBefore);
}

// Copies keep the texture unit only: the mode starts again at the mesh mode, mesh and fixed set are
// empty.
TEST(ChartAutoAlignment, CopiesKeepOnlyTheUnit) {
  Scene s({{2, 2, Vec3f(0, 0, 0), 0.0}, {2, 2, Vec3f(0, 5, 0), 0.0}});
  const ChartAutoAlignment fresh;
  EXPECT_EQ(fresh.getTextureUnit(), orb::uv::kInvalidId);
  EXPECT_EQ(fresh.getAutoAlignmentMode(), ChartAutoAlignment::MeshDirection);
  EXPECT_EQ(fresh.getFixedCharts().size(), 0u);

  ChartAutoAlignment a(s.mesh, 0);
  EXPECT_EQ(a.getFixedCharts().size(), 3u);  // largest chart id 2, plus one
  a.setAutoAlignmentMode(ChartAutoAlignment::ChartDirection);
  a.setFixedChartIds(std::set<unsigned>{1});
  auto copy = std::dynamic_pointer_cast<ChartAutoAlignment>(a.clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getTextureUnit(), 0u);
  EXPECT_EQ(copy->getAutoAlignmentMode(), ChartAutoAlignment::MeshDirection);
  EXPECT_EQ(copy->getRawMesh(), nullptr);
  EXPECT_EQ(copy->getFixedCharts().size(), 0u);
}

TEST(ChartAutoAlignment, StepsEstimate) {
  ChartAutoAlignment a;
  EXPECT_EQ(a.getNumStepsEstimate(nullptr), 0u);
  for (const unsigned triangles : {99999u, 250000u}) {
    auto raw = std::make_shared<RawMesh>(3);
    raw->addPoint(Vec3f(0, 0, 0));
    raw->addPoint(Vec3f(1, 0, 0));
    raw->addPoint(Vec3f(0, 1, 0));
    raw->reserveTriangles(triangles);
    for (unsigned t = 0; t < triangles; ++t) raw->addTriangle(0, 1, 2);
    EXPECT_EQ(a.getNumStepsEstimate(wrap(raw)), triangles == 250000u ? 4u : 0u);
  }
}

// Through the unwrapper, configured from settings that keep the UVs: the charts come from the UV
// layout, the fixed one stays, the other stands upright.
TEST(ChartAutoAlignment, RunsInTheUnwrapper) {
  for (const unsigned flags : {1u, 2u}) {
    SCOPED_TRACE(flags);
    Scene s({{8, 2, Vec3f(0, 0, 0), 0.7}, {8, 2, Vec3f(0, 5, 0), 2.2}});
    s.mesh->deleteChartIdxArray(0);  // the run numbers the UV pieces 1 and 2
    orb::uv::UnwrapSettings settings{};
    settings.keepExistingUVs = true;
    settings.alignmentFlags = flags;
    auto unwrapper = orb::uv::Unwrapper::createUnwrapper(settings, false);
    const auto fixedBefore = s.uvs(2);
    EXPECT_EQ(unwrapper->apply(s.mesh, 0, {2}), 0u);
    EXPECT_NEAR(s.tilt(1), 0.0, 1e-5);
    EXPECT_EQ(s.uvs(2), fixedBefore);
  }
}

}  // namespace
