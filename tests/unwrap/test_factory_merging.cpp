// The factory's merging step: merge flags choose the merger's mode (2, plus 4 for flag 2 and 8 for
// flag 4), the merger shares the unwrapper's parametrization or flattens with a conformal map of its
// own, no merger when the existing UVs are kept; a run with merging leaves fewer charts; the steps
// after merging find the fixed charts under their new ids.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "common/TestSupport.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/packing/ChartMerger.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "packing/merge_test_layouts.h"

using namespace orb::uv;

namespace {

std::shared_ptr<orbChartMerger> mergerOf(const Unwrapper& w) {
  return std::dynamic_pointer_cast<orbChartMerger>(w.getChartMergingStrategy());
}

unsigned countCharts(const orb::geometry::IRawMesh& m, unsigned unit) {
  std::set<unsigned> ids;
  for (unsigned t : m.triangles()) ids.insert(m.getChartIdx(t, unit));
  return unsigned(ids.size());
}

}  // namespace

TEST(UnwrapperFactoryMerging, FlagsChooseTheMode) {
  UnwrapSettings s;
  EXPECT_EQ(Unwrapper::createUnwrapper(s, false)->getChartMergingStrategy(), nullptr);
  const struct { unsigned flags, mode; } table[] = {{1, 2}, {2, 6}, {4, 10}, {6, 14}, {8, 2}, {0x106, 14}};
  for (const auto& row : table) {
    s.mergeFlags = row.flags;
    auto merger = mergerOf(*Unwrapper::createUnwrapper(s, false));
    ASSERT_NE(merger, nullptr) << row.flags;
    EXPECT_EQ(merger->getMergeMode(), row.mode) << row.flags;
    EXPECT_EQ(merger->getMaxChartSize(), 0xFFFFFFFFu);
  }
  s.keepExistingUVs = true;
  EXPECT_EQ(Unwrapper::createUnwrapper(s, false)->getChartMergingStrategy(), nullptr);
}

TEST(UnwrapperFactoryMerging, ParametrizationIsSharedOrOwn) {
  UnwrapSettings s;
  s.mergeFlags = 6;
  auto w = Unwrapper::createUnwrapper(s, false);
  EXPECT_NE(std::dynamic_pointer_cast<LSCMParametrization>(mergerOf(*w)->getChartParametrizationStrategy()),
            nullptr);

  s.parametrizationFlags = 3;
  w = Unwrapper::createUnwrapper(s, false);
  ASSERT_NE(w->getChartParametrizationStrategy(), nullptr);
  EXPECT_EQ(mergerOf(*w)->getChartParametrizationStrategy(), w->getChartParametrizationStrategy());

  // The static unwrap keeps a parametrization the unwrapper already has and shares it.
  auto own = std::make_shared<LSCMParametrization>();
  auto given = std::make_shared<Unwrapper>();
  given->setChartParametrizationStrategy(own);
  UnwrapSettings onlyMerge;
  onlyMerge.mergeFlags = 2;
  auto mesh = orb::test::wrap(orb::test::octahedron());
  Unwrapper::unwrap(given, mesh, 0, onlyMerge, {});
  ASSERT_NE(mergerOf(*given), nullptr);
  EXPECT_EQ(mergerOf(*given)->getChartParametrizationStrategy(), own);
}

TEST(UnwrapperFactoryMerging, MergingRunLeavesFewerCharts) {
  auto source = orb::test::loadRawMesh("teapot.obj", 0, true);
  if (!source) ORBUV_MESH_MISSING("teapot.obj");
  unsigned charts[2] = {0, 0};
  for (unsigned merge : {0u, 1u}) {
    auto raw = std::make_shared<orb::geometry::RawMesh>(*source);
    auto mesh = orb::test::wrap(raw);
    mesh->createChartIdxArray(0);
    UnwrapSettings s;
    s.segmentationFlags = 1;
    s.parametrizationFlags = 1;
    s.mergeFlags = merge ? 6u : 0u;
    EXPECT_EQ(Unwrapper::unwrap(mesh, 0, s, {}, nullptr), UnwrapSuccess);
    charts[merge] = countCharts(*raw, 0);
    // Chart indices run 1..n without gaps.
    std::set<unsigned> ids;
    for (unsigned t : raw->triangles()) ids.insert(raw->getChartIdx(t, 0));
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), unsigned(ids.size()));
  }
  EXPECT_LT(charts[1], charts[0]);
}

// Chart 1 (the first column) merges away, so the fixed chart 3 (the last two columns) becomes chart
// 2 or 1; the layouter must still leave it where it is.
TEST(UnwrapperFactoryMerging, FixedChartsKeepTheirPlaceAfterRenumbering) {
  merge_test::Layout l = merge_test::makeLayout(
      6, 3, [](unsigned i, unsigned) { return i == 0 ? 1u : (i < 4 ? 2u : 3u); },
      [](unsigned, unsigned i, unsigned j) { return orb::math::Vec2<float>(float(i), float(j)); });
  std::vector<unsigned> fixedTriangles = l.charts[3]->triangles;
  std::vector<orb::math::Vec2<float>> before;
  for (unsigned t : fixedTriangles)
    for (unsigned k = 0; k < 3; ++k) before.push_back(l.uv(3 * t + k));

  auto merger = std::make_shared<orbChartMerger>();
  merger->setMergeMode(orbChartMerger::AllowInteriorVertices);
  auto layouter = std::make_shared<ChartLayouter>();
  layouter->setLayoutMode(PackWithoutRotation);
  Unwrapper w;
  w.setChartMergingStrategy(merger);
  w.setChartLayouter(layouter);
  EXPECT_EQ(w.apply(l.mesh, 0, {3}) & UnwrapLayoutInvalid, 0u);
  EXPECT_LT(countCharts(*l.raw, 0), 3u);
  std::size_t i = 0;
  for (unsigned t : fixedTriangles)
    for (unsigned k = 0; k < 3; ++k, ++i) {
      EXPECT_EQ(l.uv(3 * t + k).x, before[i].x) << "corner " << 3 * t + k;
      EXPECT_EQ(l.uv(3 * t + k).y, before[i].y) << "corner " << 3 * t + k;
    }
}
