// Chart rasters: segments, edges with a fractional padding, the padding of a raster, the convex hull,
// the rotation waste, and whole charts rasterised at every coarse rotation (hand-counted).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "orbuv/packing/ChartLayouter.h"
#include "packing/ChartLayouterDetail.h"
#include "packing/packing_test_meshes.h"

using namespace orb::uv;
using detail::ColumnSpan;
using detail::kEmptyBottom;
using detail::kEmptyTop;
using Vec2d = orb::math::Vec2<double>;
using Vec2f = orb::math::Vec2<float>;
using Ints = std::vector<int>;

TEST(RasterizeSegment, ColumnsAndRowsOfASlantedSegment) {
  // Crossings at x = 1 (y = 0.75) and x = 2 (y = 1.25).
  const ColumnSpan s = detail::rasterizeSegment({0.5, 0.5}, {2.5, 1.5}, 1.0);
  EXPECT_EQ(s.first, 0);
  EXPECT_EQ(s.end, 3);
  EXPECT_EQ(s.low, (Ints{0, 0, 1}));
  EXPECT_EQ(s.high, (Ints{1, 2, 2}));
  // The other direction covers the same cells.
  const ColumnSpan back = detail::rasterizeSegment({2.5, 1.5}, {0.5, 0.5}, 1.0);
  EXPECT_EQ(back.first, 0);
  EXPECT_EQ(back.low, s.low);
  EXPECT_EQ(back.high, s.high);
  // Half-size pixels: twice the columns, starting at column 1.
  const ColumnSpan fine = detail::rasterizeSegment({0.5, 0.5}, {2.5, 1.5}, 0.5);
  EXPECT_EQ(fine.first, 1);
  EXPECT_EQ(fine.end, 6);
}

TEST(RasterizeSegment, VerticalPointAndClippedSegments) {
  const ColumnSpan v = detail::rasterizeSegment({1.5, 3.5}, {1.2, -0.5}, 1.0);
  EXPECT_EQ(v.first, 1);
  EXPECT_EQ(v.low, (Ints{-1}));
  EXPECT_EQ(v.high, (Ints{3}));
  const ColumnSpan p = detail::rasterizeSegment({2.0, 2.0}, {2.0, 2.0}, 1.0);
  EXPECT_EQ(p.end - p.first, 1);
  EXPECT_EQ(p.low, (Ints{2}));
  // Only columns 0 .. 1 are kept of a segment over columns -2 .. 4.
  const ColumnSpan c = detail::rasterizeSegment({-1.5, 0.0}, {4.5, 0.0}, 1.0, 0, 1);
  EXPECT_EQ(c.first, 0);
  EXPECT_EQ(c.end, 2);
  EXPECT_EQ(c.low, (Ints{0, 0}));
  // Entirely outside: no columns.
  const ColumnSpan none = detail::rasterizeSegment({5.5, 0.0}, {7.5, 0.0}, 1.0, 0, 4);
  EXPECT_EQ(none.end, none.first);
  // A huge coordinate is clamped, not overflowed.
  const ColumnSpan far = detail::rasterizeSegment({1e30, 0.0}, {1e30, 1.0}, 1e-3, 0, 10);
  EXPECT_EQ(far.end, far.first);
}

TEST(RasterizeEdge, AFractionalPaddingWidensTheSpanOnEverySide) {
  ColumnSpan thin, thick;
  detail::rasterizeEdge({2.5, 2.5}, {6.5, 4.5}, 1.0, 0.0, thin, thick);
  EXPECT_EQ(thick.low, thin.low);
  EXPECT_EQ(thick.high, thin.high);
  detail::rasterizeEdge({2.5, 2.5}, {6.5, 4.5}, 1.0, 0.9, thin, thick);
  EXPECT_LT(thick.first, thin.first);
  EXPECT_GT(thick.end, thin.end);
  for (int c = thin.first; c < thin.end; ++c) {
    EXPECT_LE(thick.low[c - thick.first], thin.low[c - thin.first] - 1);
    EXPECT_GE(thick.high[c - thick.first], thin.high[c - thin.first] + 1);
  }
}

TEST(PadHorizons, GrowsEveryColumnByThePadding) {
  Ints b{0}, t{0};
  detail::padHorizons(b, t, 1);
  EXPECT_EQ(b, (Ints{0, 0, 0}));
  EXPECT_EQ(t, (Ints{2, 2, 2}));

  b = {0};
  t = {0};
  detail::padHorizons(b, t, 2);
  EXPECT_EQ(b, (Ints{0, 0, 0, 0, 0}));
  EXPECT_EQ(t, (Ints{4, 4, 4, 4, 4}));

  // A staircase: each column takes the lowest bottom and highest top within 1 column, grown by 1.
  b = {5, 3, 0};
  t = {6, 4, 1};
  detail::padHorizons(b, t, 1);
  EXPECT_EQ(b, (Ints{5, 3, 0, 0, 0}));
  EXPECT_EQ(t, (Ints{8, 8, 8, 6, 3}));

  // Padding 0 and empty rasters stay as they are.
  b = {1, 2};
  t = {3, 4};
  detail::padHorizons(b, t, 0);
  EXPECT_EQ(b, (Ints{1, 2}));
  Ints eb, et;
  detail::padHorizons(eb, et, 3);
  EXPECT_TRUE(eb.empty());
}

TEST(PadHorizons, EmptyColumnsStayEmptyUnlessANeighbourFillsThem) {
  Ints b{2, kEmptyBottom, kEmptyBottom, kEmptyBottom, 2}, t{2, kEmptyTop, kEmptyTop, kEmptyTop, 2};
  detail::padHorizons(b, t, 1);
  // Columns: 1 prepended, 5 original, 1 appended; the middle original column is 2 away from both.
  ASSERT_EQ(b.size(), 7u);
  EXPECT_EQ(b[3], kEmptyBottom);
  EXPECT_EQ(t[3], kEmptyTop);
  EXPECT_EQ(b[2], 2);
  EXPECT_EQ(t[2], 4);
  EXPECT_EQ(b[4], 2);
}

TEST(ConvexHull, CornersCounterClockwiseFromTheLowestPoint) {
  const auto hull = computeConvexHull2D({{1, 1}, {0, 0}, {2, 0}, {0.5, 0.5}, {2, 2}, {0, 2}, {1, 0}});
  const std::vector<Vec2d> expected = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  EXPECT_EQ(hull, expected);
  EXPECT_TRUE(computeConvexHull2D({{1, 1}}).empty());
  EXPECT_TRUE(computeConvexHull2D({{1, 1}, {1, 1}, {1, 1}}).empty());
  EXPECT_EQ(computeConvexHull2D({{3, 1}, {1, 1}, {3, 1}}), (std::vector<Vec2d>{{1, 1}, {3, 1}}));
  EXPECT_EQ(computeConvexHull2D({{0, 0}, {1, 1}, {2, 2}}).size(), 2u);
}

TEST(RotationBias, RowsBetweenPassesOfAColumnAreWaste) {
  // One column crossed four times: inside between the 1st and 2nd pass, outside (waste) between the
  // 2nd and 3rd, inside again up to the 4th.
  std::vector<std::vector<detail::RowInterval>> columns(2);
  columns[0] = {{10, 11, 3}, {0, 1, 3}, {5, 5, 3}, {20, 20, 3}, {5, 5, 3}};
  columns[1] = {{0, 4, 2}, {9, 9, 1}};  // no pass-through: no waste
  EXPECT_EQ(detail::computeRotationBias(columns), 10 - 5 - 1);
}

namespace {

// One chart laid out alone on an 8 x 8 texture with padding `padding`: the pixel size comes out as
// 0.25 for a UV area of 2, and the chart's four coarse rotation rasters stay on the chart.
std::shared_ptr<Chart> rasterizeAlone(const std::vector<Vec2f>& uvs, unsigned padding) {
  packing_test::Piece piece;
  piece.uv = uvs;
  piece.shape = uvs;
  static std::vector<packing_test::Charts> keep;
  keep.push_back(packing_test::makePieces({piece}));
  ChartLayouter layouter;
  layouter.setLayoutMode(PackWithRotation | CoarseRotations | KeepChartScale);
  layouter.setTargetResolution({8, 8}, padding);
  testing::internal::CaptureStdout();
  EXPECT_EQ(layouter.layout(keep.back().charts, nullptr), 0u);
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(layouter.getPixelSize(), 0.25, 1e-6);
  return keep.back().charts[1];
}

}  // namespace

TEST(ChartRaster, SquareAtEveryCoarseRotation) {
  const float a = std::sqrt(2.0f);  // 5.66 pixels: the top edge crosses rows 5 and 6
  const auto chart = rasterizeAlone({{0, 0}, {a, 0}, {a, a}, {0, a}}, 0);
  for (unsigned r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(chart->bottomHorizons[r], Ints(6, 0));
    EXPECT_EQ(chart->topHorizons[r], Ints(6, 6));
  }
  EXPECT_TRUE(chart->bottomHorizons[4].empty());

  const auto padded = rasterizeAlone({{0, 0}, {a, 0}, {a, a}, {0, a}}, 1);
  for (unsigned r = 0; r < 4; ++r) {
    EXPECT_EQ(padded->bottomHorizons[r], Ints(8, 0));
    EXPECT_EQ(padded->topHorizons[r], Ints(8, 8));
  }
}

TEST(ChartRaster, RightTriangleAtEveryCoarseRotation) {
  // Legs 7.6 and 8.42 pixels (UV area 2); no crossing lies on a pixel boundary.
  const auto chart = rasterizeAlone({{0, 0}, {1.9f, 0}, {0, 2.0f / 0.95f}}, 0);
  EXPECT_EQ(chart->bottomHorizons[0], Ints(8, 0));
  EXPECT_EQ(chart->topHorizons[0], (Ints{8, 8, 7, 6, 4, 3, 2, 1}));
  // A quarter turn: the right angle at the lower right.
  EXPECT_EQ(chart->bottomHorizons[1], Ints(9, 0));
  EXPECT_EQ(chart->topHorizons[1], (Ints{1, 2, 3, 4, 5, 6, 7, 8, 8}));
  // A half turn: the right angle at the upper right.
  EXPECT_EQ(chart->bottomHorizons[2], (Ints{7, 6, 5, 3, 2, 1, 0, 0}));
  EXPECT_EQ(chart->topHorizons[2], Ints(8, 9));
  // Three quarters: the right angle at the upper left.
  EXPECT_EQ(chart->bottomHorizons[3], (Ints{0, 0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(chart->topHorizons[3], Ints(9, 8));
}
