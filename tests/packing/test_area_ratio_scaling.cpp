// Texel-density scaling: movable charts reach the scale ratio, fixed ones stay.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/packing/AreaRatioScaling.h"
#include "orbuv/tools/MeshMeasures.h"
#include "packing/packing_test_meshes.h"

using namespace orb::uv;
using packing_test::makeSquares;
using packing_test::Squares;
using Vec2f = orb::math::Vec2<float>;

namespace {

// 3D area / UV area of the chart, measured afresh from its triangles.
float ratioOf(const ChartPtr& chart) {
  orbRawMeshTools::calculateChartArea(chart, chart->textureUnit);
  return chart->area3D / chart->uvArea;
}

}  // namespace

TEST(AreaRatioScaling, MovableChartsReachTheRatioFixedOnesStay) {
  // Charts 1 and 2: 3D area 8, UV area 1. Chart 2 is fixed.
  const float side = std::sqrt(8.0f);
  Squares s = makeSquares({{side, {0, 0}, 1.0f}, {side, {2, 0}, 1.0f}});
  AreaRatioScaling scaling(s.mesh, 0);
  scaling.setScaleRatio(2.0);
  scaling.setFixedChartIds({2});
  EXPECT_TRUE(scaling.apply(s.charts));
  EXPECT_NEAR(ratioOf(s.charts[1]), 2.0f, 1e-5f);
  EXPECT_NEAR(s.charts[1]->uvArea, 4.0f, 1e-5f);
  EXPECT_NEAR(ratioOf(s.charts[2]), 8.0f, 1e-5f);
}

TEST(AreaRatioScaling, ChartsSharingCoordinatesAreScaledApart) {
  // Chart 2 (3D side 2) uses chart 1's coordinate ids: it is doubled, chart 1 stays; two
  // coordinates of chart 3 (ratio 1 already) belong to two UV points each.
  packing_test::Charts s = packing_test::makeSharedCoordinateCharts(2.0f);
  std::vector<std::vector<Vec2f>> before;
  for (std::size_t k = 1; k <= 3; ++k) before.push_back(packing_test::cornerUVs(*s.mesh, *s.charts[k]));
  AreaRatioScaling scaling(s.mesh, 0);
  EXPECT_TRUE(scaling.apply(s.charts));
  const float factor[] = {1.0f, 2.0f, 1.0f};
  for (std::size_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const std::vector<Vec2f> after = packing_test::cornerUVs(*s.mesh, *s.charts[k]);
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_NEAR(after[i].x, before[k - 1][i].x * factor[k - 1], 1e-5f);
      EXPECT_NEAR(after[i].y, before[k - 1][i].y * factor[k - 1], 1e-5f);
    }
    EXPECT_NEAR(ratioOf(s.charts[k]), 1.0f, 1e-5f);
  }
}

TEST(AreaRatioScaling, FixedIdsBeyondTheMeshAndClones) {
  const float side = std::sqrt(8.0f);
  Squares s = makeSquares({{side, {0, 0}, 1.0f}, {side, {2, 0}, 1.0f}});
  AreaRatioScaling scaling(s.mesh, 0);
  scaling.setScaleRatio(2.0);
  // Id 5 is beyond the largest chart index (2) when the ids are set: it is not fixed.
  scaling.setFixedChartIds({1, 5});
  EXPECT_TRUE(scaling.isFixedChart(1));
  EXPECT_FALSE(scaling.isFixedChart(5));

  // A clone keeps the ratio but has neither mesh nor fixed charts; without a mesh every listed id
  // counts.
  auto clone = std::dynamic_pointer_cast<AreaRatioScaling>(scaling.clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->getScaleRatio(), 2.0);
  EXPECT_EQ(clone->getRawMesh(), nullptr);
  EXPECT_EQ(clone->getTextureUnit(), 0u);
  EXPECT_FALSE(clone->isFixedChart(1));
  clone->setFixedChartIds({7, 0xFFFFFFFFu});
  EXPECT_TRUE(clone->isFixedChart(7));
  EXPECT_TRUE(clone->isFixedChart(0xFFFFFFFFu));
  // Without a mesh nothing is scaled.
  EXPECT_TRUE(clone->apply(s.charts));
  EXPECT_NEAR(ratioOf(s.charts[1]), 8.0f, 1e-5f);

  clone->setRawMesh(s.mesh);
  clone->setFixedChartIds({});
  EXPECT_TRUE(clone->apply(ChartList{nullptr, s.charts[1]}));
  EXPECT_NEAR(ratioOf(s.charts[1]), 2.0f, 1e-5f);
}
