// Chart layouter settings: the layout record, the mode word, the rotation sets and what a copy keeps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/packing/ChartLayouter.h"

using namespace orb::uv;

namespace {

// This is the double nearest to pi. Halving or doubling it is exact, so values such as kPi / 2 and
// 2 * kPi can be compared with EXPECT_EQ further down.
constexpr double kPi = 3.14159265358979323846;

}  // namespace

TEST(ChartLayouterSettings, Defaults) {
  const ChartLayouter layouter;
  EXPECT_EQ(layouter.getLayoutMode(), 0u);
  EXPECT_EQ(layouter.getLayoutResult(), 0u);
  EXPECT_EQ(layouter.getPadding(), 1u);
  // Before a run the result resolution is the configured one, which starts as 256 x 256.
  EXPECT_EQ(layouter.getResultResolution(), std::make_pair(256u, 256u));
  EXPECT_EQ(layouter.getNumAtlases(), 1u);
  EXPECT_EQ(layouter.getFillRatio(), 0.5);
  EXPECT_EQ(layouter.getPixelSize(), 1.0);
  EXPECT_EQ(layouter.getMaxRotation(), 2 * kPi);
  EXPECT_EQ(layouter.getRotationSteps(), 16u);
  EXPECT_EQ(layouter.getCoarseRotationCount(), 4u);
  // The default stands until setRotationSettings derives a step. Passing the same default maximum
  // and 16 steps to it gives pi / 8, about 0.39, as the first row of the next test shows.
  EXPECT_EQ(layouter.getFineRotationStep(), 0.0625);  // not 2 pi / 16
  EXPECT_EQ(layouter.getCoarseRotationStep(), kPi / 2);
  EXPECT_EQ(layouter.getScaleRatio(), 1.0);
}

// Each row starts from a fresh layouter (fine step 0.0625, coarse count 4, coarse step pi/2).
TEST(ChartLayouterSettings, RotationSettings) {
  struct Case {
    const char* name;
    double maxRotation;
    unsigned steps;
    double fineStep;
    unsigned coarseCount;
    double coarseStep;
  };
  // The nearest float to 2 pi is about 1.7e-7 above it, so the maximum must count as a full turn
  // by being at least 2 pi, not by being equal to it.
  const float fullTurnAbove = 6.2831855f;  // above 2 pi as a double: a full turn
  const double fullTurnBelow = 6.283185;   // 3e-7 below 2 pi: not a full turn
  // A full turn is divided by the step count, because its end is the same rotation as its start: 2
  // pi / 16 = pi / 8. A shorter range is divided by the count less one, so that both ends are
  // tried: pi with 3 steps gives 0, pi / 2 and pi. A single step gives 0, and no steps leave the
  // old value. In the rows with two or more steps the coarse count is the step count capped at 4.
  // With fewer steps, the ranges up to a quarter turn get two coarse rotations pi / 2 apart.
  const std::vector<Case> cases = {
      {"full turn, 16", 2 * kPi, 16, kPi / 8, 4, kPi / 2},
      {"full turn as float", fullTurnAbove, 16, double(fullTurnAbove) / 16, 4, kPi / 2},
      {"just short of a full turn", fullTurnBelow, 16, fullTurnBelow / 15, 4, kPi / 2},
      {"half turn, 2", kPi, 2, kPi, 2, kPi},
      {"half turn, 3", kPi, 3, kPi / 2, 3, kPi / 2},
      {"eighth turn, 1", kPi / 4, 1, 0.0, 2, kPi / 2},
      {"half turn, 1", kPi, 1, 0.0, 4, 0.0},  // coarse count unchanged, step 0
      {"full turn, 2", 2 * kPi, 2, kPi, 2, kPi},
      {"three quarters, 8", 1.5 * kPi, 8, 1.5 * kPi / 7, 4, kPi / 2},
      {"full turn, 0 steps", 2 * kPi, 0, 0.0625, 4, 0.0},  // fine step kept
      {"quarter turn, 0 steps", kPi / 4, 0, 0.0625, 2, kPi / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartLayouter layouter;
    layouter.setRotationSettings(c.maxRotation, c.steps);
    EXPECT_EQ(layouter.getMaxRotation(), c.maxRotation);
    EXPECT_EQ(layouter.getRotationSteps(), c.steps);
    // The steps may differ by a few units in the last place, since a quotient such as 1.5 * kPi /
    // 7 is not exact. The maximum above is stored as given and is compared exactly.
    EXPECT_DOUBLE_EQ(layouter.getFineRotationStep(), c.fineStep);
    EXPECT_EQ(layouter.getCoarseRotationCount(), c.coarseCount);
    EXPECT_DOUBLE_EQ(layouter.getCoarseRotationStep(), c.coarseStep);
  }
}

TEST(ChartLayouterSettings, RotationSettingsIgnoreANonFiniteMaximum) {
  ChartLayouter layouter;
  layouter.setRotationSettings(kPi, 2);
  // The whole call must be dropped, not just the maximum: taking only the 8 steps would turn the
  // fine step from pi into pi / 7.
  layouter.setRotationSettings(std::numeric_limits<double>::quiet_NaN(), 8);
  layouter.setRotationSettings(std::numeric_limits<double>::infinity(), 8);
  EXPECT_EQ(layouter.getMaxRotation(), kPi);
  EXPECT_EQ(layouter.getRotationSteps(), 2u);
  EXPECT_EQ(layouter.getFineRotationStep(), kPi);
}

TEST(ChartLayouterSettings, TargetResolutionAndAtlasCount) {
  ChartLayouter layouter;
  // One zero side is enough to refuse the resolution as a whole, so the 512 is not taken either.
  // The padding of the same call still applies.
  layouter.setTargetResolution({0, 512}, 3);
  EXPECT_EQ(layouter.getResultResolution(), std::make_pair(256u, 256u));
  EXPECT_EQ(layouter.getPadding(), 3u);
  layouter.setTargetResolution({1024, 512}, 0);
  EXPECT_EQ(layouter.getResultResolution(), std::make_pair(1024u, 512u));
  EXPECT_EQ(layouter.getPadding(), 0u);

  // The setter never leaves a count of 0; at least one atlas remains.
  layouter.setNumAtlases(0);
  EXPECT_EQ(layouter.getNumAtlases(), 1u);
  layouter.setNumAtlases(4);
  EXPECT_EQ(layouter.getNumAtlases(), 4u);
}

TEST(ChartLayouterSettings, LayoutRecordSetsEveryField) {
  LayoutSettings record;
  record.mode = PackWithRotation | OptimizeScale;
  record.resolution = {2048, 1024};
  record.padding = 4;
  record.reserved = 99;
  record.numAtlases = 0;  // keeps the layouter's count
  record.maxRotation = kPi;
  record.rotationSteps = 2;
  record.scaleRatio = 2.5;

  ChartLayouter layouter;
  // A count other than the default 1 comes first, so that reading back 3 shows that the record's 0
  // left the count alone instead of resetting it.
  layouter.setNumAtlases(3);
  layouter.setLayoutSettings(record);
  EXPECT_EQ(layouter.getLayoutMode(), unsigned(PackWithRotation | OptimizeScale));
  EXPECT_EQ(layouter.getResultResolution(), std::make_pair(2048u, 1024u));
  EXPECT_EQ(layouter.getPadding(), 4u);
  EXPECT_EQ(layouter.getNumAtlases(), 3u);
  EXPECT_EQ(layouter.getMaxRotation(), kPi);
  // The record's maximum and step count go through the same derivation as setRotationSettings: pi
  // / (2 - 1) = pi.
  EXPECT_EQ(layouter.getFineRotationStep(), kPi);
  EXPECT_EQ(layouter.getCoarseRotationCount(), 2u);
  EXPECT_EQ(layouter.getScaleRatio(), 2.5);

  // A record with a zero resolution keeps the layouter's resolution but takes the padding.
  record.resolution = {0, 0};
  // Only the resolution is skipped when it is zero, so a caller who wants to keep the old padding
  // has to put it in the record.
  record.padding = 7;
  layouter.setLayoutSettings(record);
  EXPECT_EQ(layouter.getResultResolution(), std::make_pair(2048u, 1024u));
  EXPECT_EQ(layouter.getPadding(), 7u);
}

TEST(ChartLayouterSettings, ModeBits) {
  ChartLayouter layouter;
  layouter.setLayoutMode(PackWithoutRotation | KeepChartScale);
  // enableLayoutMode changes only the bits it is given, whereas setLayoutMode replaces the whole
  // word.
  layouter.enableLayoutMode(CoarseRotations, true);
  EXPECT_EQ(layouter.getLayoutMode(), unsigned(PackWithoutRotation | KeepChartScale | CoarseRotations));
  EXPECT_TRUE(layouter.isLayoutModeEnabled(CoarseRotations));
  layouter.enableLayoutMode(KeepChartScale, false);
  layouter.enableLayoutMode(SinglePass, false);  // clearing a clear bit changes nothing
  EXPECT_EQ(layouter.getLayoutMode(), unsigned(PackWithoutRotation | CoarseRotations));
  layouter.setLayoutMode(0);
  EXPECT_EQ(layouter.getLayoutMode(), 0u);
}

TEST(ChartLayouterSettings, CloneCopiesSettingsButNotTheResult) {
  ChartLayouter layouter;
  layouter.setLayoutMode(PackWithRotation);  // a run that asks for packing reports a result
  layouter.setTargetResolution({512, 128}, 2);
  layouter.setNumAtlases(2);
  layouter.setRotationSettings(kPi, 3);
  layouter.setScaleRatio(0.25);
  ChartList none;
  layouter.layout(none, nullptr);
  // Without a nonzero result in the original, the copy's 0 below would prove nothing.
  ASSERT_NE(layouter.getLayoutResult(), 0u);

  auto copy = std::dynamic_pointer_cast<ChartLayouter>(layouter.clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getLayoutResult(), 0u);
  EXPECT_EQ(copy->getLayoutMode(), unsigned(PackWithRotation));
  EXPECT_EQ(copy->getResultResolution(), std::make_pair(512u, 128u));
  EXPECT_EQ(copy->getPadding(), 2u);
  EXPECT_EQ(copy->getNumAtlases(), 2u);
  EXPECT_EQ(copy->getMaxRotation(), kPi);
  EXPECT_EQ(copy->getRotationSteps(), 3u);
  EXPECT_EQ(copy->getCoarseRotationCount(), 3u);
  // Half a turn in 3 steps: pi / (3 - 1).
  EXPECT_EQ(copy->getFineRotationStep(), kPi / 2);
  EXPECT_EQ(copy->getScaleRatio(), 0.25);
  // These are compared with the original after its run, not with the defaults. The copy carries
  // over the fill ratio and pixel size as the run left them, unlike the result word.
  EXPECT_EQ(copy->getFillRatio(), layouter.getFillRatio());
  EXPECT_EQ(copy->getPixelSize(), layouter.getPixelSize());
}

TEST(ChartLayouterSettings, StepEstimateFollowsTheTriangleCount) {
  ChartLayouter layouter;
  auto mesh = std::make_shared<UVMesh>();
  EXPECT_EQ(layouter.getNumStepsEstimate(mesh), 3u);
  const unsigned a = mesh->addPoint({0, 0, 0}), b = mesh->addPoint({1, 0, 0}), c = mesh->addPoint({0, 1, 0});
  // The same three points are used again and again, so the rise from 3 to 7 steps comes from the
  // triangle count, not from the number of points.
  for (int i = 0; i < 200000; ++i) mesh->addTriangle(a, b, c);
  EXPECT_EQ(layouter.getNumStepsEstimate(mesh), 7u);
}

TEST(ChartLayouterSettings, ValidateLayoutAcceptsEveryLayout) {
  // The call has to cope with a null mesh as well as with an empty one.
  EXPECT_TRUE(ChartLayouter::validateLayout(nullptr, 0, 0, 0, 0));
  EXPECT_TRUE(ChartLayouter::validateLayout(std::make_shared<UVMesh>(), 9, 1, 1, 1));
}

// An empty list: nothing to do without a packing bit; with one the pixel size comes out as 0 and the
// packing fails.
TEST(ChartLayouterSettings, EmptyListResults) {
  struct Case {
    unsigned mode;
    unsigned result;
  };
  const std::vector<Case> cases = {{0, 0},
                                   {KeepChartScale, 0},
                                   {UseScaleRatio, 0},
                                   {PackWithoutRotation, PackingFailed},
                                   {PackWithRotation | OptimizeScale, PackingFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ChartLayouter layouter;
    layouter.setLayoutMode(c.mode);
    ChartList none;
    testing::internal::CaptureStdout();
    EXPECT_EQ(layouter.layout(none, nullptr), c.result);
    // The start message is printed even in the modes that have nothing to do.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Start layouting 0 charts"), std::string::npos);
    EXPECT_EQ(layouter.getLayoutResult(), c.result);
  }
}

TEST(ChartLayouterSettings, HugeChartBoundsAreRefusedWithoutChangingUVs) {
  auto mesh = std::make_shared<UVMesh>();
  const unsigned a = mesh->addPoint({0, 0, 0}), b = mesh->addPoint({1, 0, 0}), c = mesh->addPoint({0, 1, 0});
  const unsigned t = mesh->addTriangle(a, b, c);
  // 2e10 is a finite float, so the chart is refused for its size and not for a NaN or an infinity.
  const unsigned ta = mesh->addTexCoord({0, 0}, 0), tb = mesh->addTexCoord({2e10f, 0}, 0),
                 tc = mesh->addTexCoord({0, 1}, 0);
  mesh->setTexCoordIndices(t, {ta, tb, tc}, 0);
  mesh->buildNeighborInfo();
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  auto chart = std::make_shared<Chart>(1, mesh, 0);
  chart->triangles = {t};
  // Corner k of triangle t has the index 3 * t + k, so triangle 2 would use 6, 7 and 8. The lookup
  // follows createUVTriangles, which sets up the UV data of the channel.
  for (unsigned k = 0; k < 3; ++k) chart->uvPoints.insert(mesh->edgeUVPoint(3 * t + k, 0));

  ChartLayouter layouter;
  layouter.setLayoutMode(PackWithRotation);
  ChartList charts = {chart};
  EXPECT_EQ(layouter.layout(charts, nullptr), unsigned(InvalidChartBounds));
  // Exact equality is intended: the refusal must come before any scaling is written back to the
  // mesh.
  EXPECT_EQ(mesh->texCoord(tb, 0).x, 2e10f);
}

// The minimum-texture check under OptimizeScale: every chart needs (2 x padding + 1)^2 texels. The
// products are compared without wrapping around, so a huge padding or a huge texture is judged by
// its real size.
TEST(ChartLayouterSettings, MinimumTextureCheck) {
  struct Case {
    const char* name;
    std::pair<unsigned, unsigned> resolution;
    unsigned padding;
    unsigned numCharts;
    unsigned extraMode;
    unsigned result;
    std::pair<unsigned, unsigned> resolutionAfter;
    const char* message;  // expected on the standard error stream, or empty
  };
  // With padding 1 a chart needs 3 x 3 = 9 texels, so 10 charts need 90. 9 x 9 = 81 is too small,
  // 10 x 9 = 90 just fits, and the reported side is 10 because 9 x 9 < 90 <= 10 x 10. In 32 bits,
  // 65536 x 65536 would wrap to 0. Padding 0x7FFFFFFF gives a side of 4294967295, whose square
  // would wrap to 1 and seem to fit; in 64 bits both products are exact.
  const std::vector<Case> cases = {
      {"90 texels needed, 81 there",
       {9, 9},
       1,
       10,
       0,
       TextureTooSmall,
       {9, 9},
       "Cannot layout 10 charts on a texture of size (9, 9) with padding of 1 pixels. "
       "Min. req texture size is (10, 10)."},
      {"enlarged instead", {9, 9}, 1, 10, AllowResolutionIncrease, ResolutionChanged, {20, 20}, ""},
      {"enough texels", {10, 9}, 1, 10, 0, 0, {10, 9}, ""},
      {"65536 x 65536 is not 0 texels", {65536, 65536}, 0, 3, 0, 0, {65536, 65536}, ""},
      {"a padding whose square wraps to 1",
       {256, 256},
       0x7FFFFFFFu,
       1,
       0,
       TextureTooSmall,
       {256, 256},
       "Min. req texture size is (4294967295, 4294967295)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartLayouter layouter;
    // No packing bit is set, so a run that passes the check returns 0 without packing anything.
    layouter.setLayoutMode(OptimizeScale | c.extraMode);
    layouter.setTargetResolution(c.resolution, c.padding);
    ChartList charts;
    // The charts have neither mesh nor triangles; in these runs only their number matters.
    for (unsigned i = 0; i < c.numCharts; ++i) charts.push_back(std::make_shared<Chart>(i, nullptr, 0));
    testing::internal::CaptureStderr();
    const unsigned result = layouter.layout(charts, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(layouter.getResultResolution(), c.resolutionAfter);
    // A row without a message demands an empty error stream, so enlarging the texture must not
    // print a warning there.
    if (*c.message)
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
  }
}

// A run that stops before packing reports the configured resolution and padding, not those of an
// earlier run.
TEST(ChartLayouterSettings, ARunThatStopsEarlyReportsTheConfiguredResolution) {
  ChartLayouter layouter;
  layouter.setLayoutMode(OptimizeScale | AllowResolutionIncrease);
  layouter.setTargetResolution({9, 9}, 1);
  ChartList charts;
  for (unsigned i = 0; i < 10; ++i) charts.push_back(std::make_shared<Chart>(i, nullptr, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(layouter.layout(charts, nullptr), unsigned(ResolutionChanged));
  EXPECT_EQ(layouter.getResultResolution(), std::make_pair(20u, 20u));
  // The target is still 9 x 9. Had the first run stored its 20 x 20 as the new target, the 400
  // texels would cover the 90 needed and this run would not fail.
  layouter.setLayoutMode(OptimizeScale);
  EXPECT_EQ(layouter.layout(charts, nullptr), unsigned(TextureTooSmall));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(layouter.getResultResolution(), std::make_pair(9u, 9u));
  EXPECT_EQ(layouter.getResultPadding(), 1u);
}
