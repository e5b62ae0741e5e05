// The factory's merging step: merge flags choose the merger's mode (2, plus 4 for flag 2 and 8 for
// flag 4), the merger shares the unwrapper's parametrization or flattens with a conformal map of its
// own, no merger when the existing UVs are kept; a run with merging leaves fewer charts.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "common/TestSupport.h"
#include "orbuv/packing/ChartMerger.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/unwrap/Unwrapper.h"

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
  const struct {
    unsigned flags, mode;
  } table[] = {{1, 2}, {2, 6}, {4, 10}, {6, 14}, {8, 2}, {0x106, 14}};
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
