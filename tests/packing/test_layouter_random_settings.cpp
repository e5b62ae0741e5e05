// The layouter under random settings (modes, texture sizes, paddings, atlas counts, rotation
// settings, scale ratios, thread counts) on random charts with collapsed, line-shaped, fixed and
// unpacked ones among them: it never leaves a non-finite UV, and whenever it reports a packing as
// done no two charts of one atlas overlap (an overlap test of its own), movable charts inside the
// texture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "orbuv/packing/ChartLayouter.h"
#include "packing/packing_test_checks.h"
#include "packing/packing_test_meshes.h"

using namespace orb::uv;
using Vec2f = orb::math::Vec2<float>;

TEST(ChartLayouterRandomSettings, NoOverlapAndNoNonFiniteUVs) {
  std::mt19937 rng(777);
  const unsigned sides[] = {1, 2, 7, 64, 300, 513, 1000};
  const unsigned paddings[] = {0, 1, 2, 5, 50};
  const double maxRotations[] = {0.0, 0.7, 3.14159, 6.283185307179586, 100.0};
  const unsigned steps[] = {0, 1, 2, 16, 40};
  const double ratios[] = {1.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e-30, 4.0};
  for (int run = 0; run < 300; ++run) {
    SCOPED_TRACE(run);
    unsigned mode = rng() & 0x3FF;
    if (rng() % 2) mode |= OptimizeScale;
    const unsigned W = sides[rng() % 7], H = sides[rng() % 7];
    const unsigned atlases = 1 + rng() % 3;
    packing_test::Charts c = packing_test::makeRandomCharts(1 + rng() % 30, rng(), 1.0f + float(rng() % 10));
    bool unpacked = false;
    for (std::size_t k = 1; k < c.charts.size(); ++k) {
      Chart& chart = *c.charts[k];
      const unsigned kind = rng() % 20;
      if (kind == 0)  // collapsed to a point
        for (unsigned uv : chart.uvPoints) c.mesh->setUVPointTexCoord(uv, Vec2f(1.0f, 1.0f), 0);
      if (kind == 1) chart.fixed = true;
      if (kind == 2) {
        chart.group = 0xFFFFFFFFu;
        unpacked = true;
      }
      if (kind == 3) {  // a line
        float x = 0.0f;
        for (unsigned uv : chart.uvPoints) c.mesh->setUVPointTexCoord(uv, Vec2f(x++, 2.0f), 0);
      }
      if (kind == 4) chart.atlasIndex = rng() % 4;
      if (kind == 5) chart.group = rng() % 3;
    }
    ChartLayouter layouter;
    layouter.setLayoutMode(mode);
    layouter.setTargetResolution({W, H}, paddings[rng() % 5]);
    layouter.setNumAtlases(atlases);
    layouter.setRotationSettings(maxRotations[rng() % 5], steps[rng() % 5]);
    layouter.setScaleRatio(ratios[rng() % 6]);
    layouter.setNumThreads(1 + rng() % 3);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const unsigned result = layouter.layout(c.charts, nullptr);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    float extent = 0.0f;
    for (unsigned id = 0; id < c.mesh->texCoordSlots(0); ++id) {
      const Vec2f p = c.mesh->texCoord(id, 0);
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "mode 0x" << std::hex << mode;
      extent = std::max({extent, std::fabs(p.x), std::fabs(p.y)});
    }
    if (!(mode & (PackWithoutRotation | PackWithRotation)) || unpacked ||
        (result & (InvalidChartBounds | PackingFailed | TextureTooSmall | Cancelled)))
      continue;

    // Fixed charts may overlap one another (they are the input's); a fixed chart without an atlas
    // is left out. The atlases are set apart for the overlap test.
    bool fixed = false;
    unsigned firstFixed = 0;
    for (const auto& chart : c.charts) {
      if (!chart || !chart->fixed) continue;
      fixed = true;
      if (chart->atlasIndex >= atlases) {
        for (unsigned t : chart->triangles) c.mesh->removeTriangle(t);
        continue;
      }
      if (!firstFixed) firstFixed = chart->id;
      for (unsigned t : chart->triangles) c.mesh->setChartIdx(t, 0, firstFixed);
    }
    for (const auto& chart : c.charts)
      if (chart && chart->atlasIndex > 0)
        for (unsigned uv : chart->uvPoints)
          c.mesh->setUVPointTexCoord(uv,
                                     c.mesh->getUVPointTexCoord(uv, 0) +
                                         Vec2f((3.0f * extent + 1.0f) * float(chart->atlasIndex), 0.0f),
                                     0);
    EXPECT_EQ(packing_check::countOverlappingPairs(*c.mesh, 0), 0u) << "mode 0x" << std::hex << mode;

    const std::pair<unsigned, unsigned> size = layouter.getResultResolution();
    if ((mode & OptimizeScale) && !(mode & NormalizeToUnitSquare) && !fixed && atlases == 1 &&
        std::uint64_t(size.first) * size.second < 20000000u) {
      std::uint64_t outside = 0;
      packing_check::labelPixels(*c.mesh, 0, layouter.getPixelSize(), int(size.first), int(size.second),
                                 outside);
      EXPECT_EQ(outside, 0u) << "mode 0x" << std::hex << mode;
    }
  }
}
