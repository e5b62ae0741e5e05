// The multi-threaded driver on one mesh: its charts are cut into meshes of their own, unwrapped in
// parallel, merged back and laid out once.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>

#include "orbuv/unwrap/ChartMergingStrategy.h"
#include "unwrap/driver_support.h"

using namespace drv;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Distinct chart indices of the unit's valid triangles.
std::set<unsigned> chartIds(const IUVMesh& m, unsigned unit) {
  std::set<unsigned> ids;
  for (unsigned t : m.triangles()) ids.insert(m.getChartIdx(t, unit));
  return ids;
}

// The finished atlas of the unit: every triangle with finite coordinates in the unit square and no
// two charts overlapping.
void expectFinishedAtlas(const IUVMesh& m, unsigned unit) {
  ASSERT_TRUE(m.hasTexCoords(unit));
  for (unsigned t : m.triangles())
    for (unsigned k = 0; k < 3; ++k)
      ASSERT_TRUE(m.isValidTexCoord(m.edgeStartTexCoordId(3 * t + k, unit), unit));
  EXPECT_EQ(packing_check::countUVsOutsideUnitSquare(m, unit), 0u);
  EXPECT_EQ(packing_check::countOverlappingPairs(m, unit), 0u);
}

unsigned unwrapOnThreads(std::shared_ptr<IUVMesh> mesh, UnwrapSettings s, unsigned threads,
                         std::shared_ptr<UnwrapProgressReporter> reporter = nullptr) {
  s.numThreads = threads;
  CaptureStdout();
  const unsigned r = UnwrapperMultiThreaded::unwrap(mesh, 0, s, {}, reporter);
  GetCapturedStdout();
  return r;
}

// A scaling step that does nothing, whose copies throw once `limit` copies were made.
struct CopyLimitedScaling : ScalingStrategy {
  explicit CopyLimitedScaling(std::shared_ptr<std::atomic<int>> copies, int limit)
      : copies(copies), limit(limit) {}
  std::shared_ptr<ScalingStrategy> clone() const override {
    if (copies->fetch_add(1) >= limit) throw std::runtime_error("no more copies");
    return std::make_shared<CopyLimitedScaling>(copies, limit);
  }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  bool apply(const ChartList&) override { return true; }
  std::shared_ptr<std::atomic<int>> copies;
  int limit;
};

// A scaling step whose run throws.
struct ThrowingScaling : ScalingStrategy {
  std::shared_ptr<ScalingStrategy> clone() const override { return std::make_shared<ThrowingScaling>(); }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  bool apply(const ChartList&) override { throw std::runtime_error("scaling refuses"); }
};

// A scaling step that does nothing but meet the other charts' runs at the rendezvous.
struct MeetingScaling : ScalingStrategy {
  explicit MeetingScaling(std::shared_ptr<Rendezvous> r) : rendezvous(std::move(r)) {}
  std::shared_ptr<ScalingStrategy> clone() const override {
    return std::make_shared<MeetingScaling>(rendezvous);
  }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  bool apply(const ChartList&) override {
    rendezvous->arrive();
    return true;
  }
  std::shared_ptr<Rendezvous> rendezvous;
};

// A scaling step that records the largest thread budget its runs saw.
struct BudgetScaling : ScalingStrategy {
  explicit BudgetScaling(std::shared_ptr<std::atomic<unsigned>> seen) : seen(std::move(seen)) {}
  std::shared_ptr<ScalingStrategy> clone() const override { return std::make_shared<BudgetScaling>(seen); }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  bool apply(const ChartList&) override {
    const unsigned b = orb::uv::detail::threadBudget();
    unsigned old = seen->load();
    while (b > old && !seen->compare_exchange_weak(old, b)) {
    }
    return true;
  }
  std::shared_ptr<std::atomic<unsigned>> seen;
};

// A layouter that records the thread budget of the thread it lays out on.
struct BudgetLayout : ChartLayoutStrategy {
  std::shared_ptr<ChartLayoutStrategy> clone() const override {
    return std::make_shared<BudgetLayout>(*this);
  }
  const std::pair<unsigned, unsigned>& getResultResolution() const override { return targetResolution; }
  unsigned layout(ChartList&, std::shared_ptr<UnwrapProgressReporter>) override {
    ++runs;
    budget = orb::uv::detail::threadBudget();
    return 0;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 0; }
  int runs = 0;
  unsigned budget = 0;
};

// A merger that records its calls: merge() of the whole mesh answers with every failure bit of a
// merger, mergeCharts() of a chart mesh's run with none.
struct RecordingMerger : ChartMergingStrategy {
  struct Calls {
    std::atomic<unsigned> merges{0}, chartMerges{0};
    std::atomic<unsigned> mergedTriangles{0};
  };
  explicit RecordingMerger(std::shared_ptr<Calls> c) : calls(std::move(c)) {}
  std::shared_ptr<ChartMergingStrategy> clone() const override {
    return std::make_shared<RecordingMerger>(calls);
  }
  unsigned merge() override {
    ++calls->merges;
    calls->mergedTriangles = mesh ? mesh->numTriangles() : 0;
    return 7;
  }
  unsigned mergeCharts(ChartList&) override {
    ++calls->chartMerges;
    return 0;
  }
  std::shared_ptr<Calls> calls;
};

}  // namespace

// With global layouting the merger runs once more over the whole merged-back mesh, and its own
// result bits do not become the driver's; without it only the chart meshes' runs merge.
TEST(DriverOneMesh, GlobalModeMergesTheWholeMesh) {
  for (bool global : {false, true}) {
    SCOPED_TRACE(global);
    auto calls = std::make_shared<RecordingMerger::Calls>();
    auto plain = Unwrapper::createUnwrapper(packSettings(), false);
    UnwrapperMultiThreaded driver(*plain);
    driver.setDeleteExistingUVs(true);
    driver.setChartMergingStrategy(std::make_shared<RecordingMerger>(calls));
    driver.enableGlobalLayouting(global);
    driver.setNumThreads(2);
    auto mesh = patchMesh(3, 4, 4);
    CaptureStdout();
    const unsigned r = driver.apply(mesh, 0, {});
    GetCapturedStdout();
    EXPECT_EQ(r & ~unsigned(UnwrapResolutionChanged), 0u) << r;
    EXPECT_EQ(calls->chartMerges.load(), 3u);  // one per chart mesh with triangles
    EXPECT_EQ(calls->merges.load(), global ? 1u : 0u);
    if (global) {
      EXPECT_EQ(calls->mergedTriangles.load(), mesh->numTriangles());
    }
    expectFinishedAtlas(*mesh, 0);
  }
}

// The charts' runs go on at the same time on the pool's threads.
TEST(DriverOneMesh, ChartsRunAtTheSameTime) {
  auto rendezvous = std::make_shared<Rendezvous>(3);
  UnwrapperMultiThreaded driver;
  driver.setNumThreads(3);
  driver.setScalingStrategy(std::make_shared<MeetingScaling>(rendezvous));
  CaptureStdout();
  driver.apply(patchMesh(4, 3, 3), 0, {});
  GetCapturedStdout();
  EXPECT_TRUE(rendezvous->wasMet());
}

// The charts' runs share the driver's threads (one worker per chart up to the count, the count
// divided by the workers for the steps inside a run); the final layout on the calling thread gets
// them all.
TEST(DriverOneMesh, ChartsShareTheDriversThreads) {
  struct Case {
    int threads;
    unsigned outerBudget;  // of the calling thread (a driver inside another's job); 0: none
    unsigned charts;
    unsigned chartBudget;
    unsigned layoutBudget;
  };
  const Case cases[] = {{4, 0, 4, 1, 4}, {4, 0, 6, 1, 4}, {4, 0, 1, 4, 4}, {6, 0, 2, 3, 6},
                        {5, 0, 2, 2, 5}, {0, 6, 2, 3, 6}, {0, 2, 5, 1, 2}, {3, 8, 5, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, outer budget " + std::to_string(c.outerBudget) +
                 ", " + std::to_string(c.charts) + " charts");
    const orb::uv::detail::ThreadBudgetScope outer(c.outerBudget);
    auto seen = std::make_shared<std::atomic<unsigned>>(0);
    auto layout = std::make_shared<BudgetLayout>();
    UnwrapperMultiThreaded driver;
    driver.setNumThreads(c.threads);
    driver.setScalingStrategy(std::make_shared<BudgetScaling>(seen));
    driver.setChartLayouter(layout);
    CaptureStdout();
    driver.apply(patchMesh(c.charts, 2, 2), 0, {});
    GetCapturedStdout();
    EXPECT_EQ(seen->load(), c.chartBudget);
    EXPECT_EQ(layout->runs, 1);  // only the final layout, not the charts' runs
    EXPECT_EQ(layout->budget, c.layoutBudget);
    EXPECT_EQ(orb::uv::detail::threadBudget(), c.outerBudget);
  }
  EXPECT_EQ(orb::uv::detail::threadBudget(), 0u);
}

// The charts are flattened apart and merged back, then laid out together: a finished atlas without
// overlaps, every chart with its own index, the preparation's arrays and edge features gone.
TEST(DriverOneMesh, ChartsAreLaidOutTogetherAfterTheMergeBack) {
  auto mesh = patchMesh(5, 6, 4);
  EXPECT_EQ(unwrapOnThreads(mesh, packSettings(), 4) & ~unsigned(UnwrapResolutionChanged), 0u);
  expectFinishedAtlas(*mesh, 0);
  EXPECT_EQ(chartIds(*mesh, 0).size(), 5u);
  EXPECT_FALSE(mesh->hasEdgeFeatures());

  // Global layouting lays the charts out as well.
  auto global = patchMesh(5, 6, 4);
  UnwrapSettings s = packSettings();
  s.optionFlags = 2;
  EXPECT_EQ(unwrapOnThreads(global, s, 3) & ~unsigned(UnwrapResolutionChanged), 0u);
  expectFinishedAtlas(*global, 0);
}

// Triangle groups decide the charts when the mesh has them.
TEST(DriverOneMesh, TriangleGroupsAreTheCharts) {
  auto mesh = patchMesh(1, 8, 4);
  mesh->createTriangleGroupIdArray();
  for (unsigned t : mesh->triangles()) mesh->setTriangleGroupId(t, (t / 2) % 8 < 4 ? 0u : 1u);
  EXPECT_EQ(unwrapOnThreads(mesh, packSettings(), 2) & ~unsigned(UnwrapResolutionChanged), 0u);
  EXPECT_EQ(chartIds(*mesh, 0).size(), 2u);
  expectFinishedAtlas(*mesh, 0);
}

TEST(DriverOneMesh, ResultsDoNotDependOnTheThreadCount) {
  std::vector<UVSnapshot> runs;
  for (unsigned threads : {1u, 2u, 15u}) {
    auto mesh = patchMesh(6, 5, 3);
    unwrapOnThreads(mesh, packSettings(), threads);
    runs.push_back(UVSnapshot::of(*mesh, 0));
  }
  EXPECT_TRUE(runs[1] == runs[0]);
  EXPECT_TRUE(runs[2] == runs[0]);
}

// With fixed chart ids the plain pipeline runs on the calling thread: the same UVs as a plain
// unwrapper with the same strategies.
TEST(DriverOneMesh, FixedChartsRunThePlainPipeline) {
  auto a = patchMesh(3, 4, 4);
  auto b = patchMesh(3, 4, 4);
  auto plain = Unwrapper::createUnwrapper(packSettings(), false);
  UnwrapperMultiThreaded driver(*plain);
  driver.setDeleteExistingUVs(true);
  CaptureStdout();
  const unsigned ra = driver.apply(a, 0, {2});
  const unsigned rb = plain->apply(b, 0, {2});
  GetCapturedStdout();
  EXPECT_EQ(ra, rb);
  EXPECT_TRUE(UVSnapshot::of(*a, 0) == UVSnapshot::of(*b, 0));
}

// Keeping the existing UVs of a unit that has none: the chart meshes still carry the unit, and the
// merge-back writes its coordinates.
TEST(DriverOneMesh, AUnitWithoutCoordinatesIsUnwrapped) {
  auto mesh = patchMesh(3, 4, 3);
  ASSERT_FALSE(mesh->hasTexCoords(0));
  UnwrapSettings s = packSettings();
  s.keepExistingUVs = true;
  EXPECT_EQ(unwrapOnThreads(mesh, s, 2) & ~unsigned(UnwrapResolutionChanged), 0u);
  ASSERT_TRUE(mesh->hasTexCoords(0));
  EXPECT_EQ(packing_check::countUVsOutsideUnitSquare(*mesh, 0), 0u);
  // The run added the chart index array and removes it again.
  EXPECT_FALSE(mesh->hasChartIdxArray(0));
}

// Cancellation after the cut: exactly 0x20, the mesh keeps no arrays of the run and no coordinates
// that the run had to add.
TEST(DriverOneMesh, Cancellation) {
  auto mesh = patchMesh(3, 4, 3);
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  reporter->cancelCallback = [] { return true; };
  UnwrapSettings s = packSettings();
  s.keepExistingUVs = true;
  EXPECT_EQ(unwrapOnThreads(mesh, s, 2, reporter), unsigned(UnwrapCancelled));
  EXPECT_FALSE(mesh->hasTexCoords(0));
  EXPECT_FALSE(mesh->hasChartIdxArray(0));
  EXPECT_FALSE(mesh->hasUVTriangles(0));
  EXPECT_FALSE(mesh->hasEdgeFeatures());
}

// Progress: the range is the number of charts (the empty chart 0 included) + 1; the report ends.
TEST(DriverOneMesh, Progress) {
  auto mesh = patchMesh(4, 3, 3);
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  std::atomic<unsigned> last{0};
  reporter->stepCallback = [&](unsigned s) { last = s; };
  unwrapOnThreads(mesh, packSettings(), 2, reporter);
  EXPECT_EQ(reporter->currentRange(), 4u + 1u + 1u);
  EXPECT_EQ(last.load(), reporter->currentRange());
}

// A chart run that throws, and a copy of the strategies that throws on a worker (outside the run):
// both fail with 0x40, and the call returns.
TEST(DriverOneMesh, FailingChartRuns) {
  {
    auto mesh = patchMesh(3, 3, 3);
    UnwrapperMultiThreaded driver;
    driver.setNumThreads(2);
    driver.setScalingStrategy(std::make_shared<ThrowingScaling>());
    CaptureStdout();
    EXPECT_TRUE(driver.apply(mesh, 0, {}) & UnwrapJobFailed);
    GetCapturedStdout();
  }
  {
    auto mesh = patchMesh(3, 3, 3);
    auto copies = std::make_shared<std::atomic<int>>(0);
    UnwrapperMultiThreaded driver;
    driver.setNumThreads(2);
    driver.setScalingStrategy(std::make_shared<CopyLimitedScaling>(copies, 1));  // the template's copy only
    CaptureStdout();
    EXPECT_TRUE(driver.apply(mesh, 0, {}) & UnwrapJobFailed);
    GetCapturedStdout();
    EXPECT_GE(copies->load(), 2);
  }
}

TEST(DriverOneMesh, BadInput) {
  UnwrapperMultiThreaded driver;
  EXPECT_EQ(driver.apply(nullptr, 0, {}), unsigned(UnwrapInvalidInput));
  auto mesh = patchMesh(1, 2, 2);
  EXPECT_EQ(driver.apply(mesh, 8, {}), unsigned(UnwrapInvalidInput));
  auto pointsOnly = std::make_shared<UVMesh>(3);
  pointsOnly->addPoint(Vec3f(0, 0, 0));
  EXPECT_EQ(driver.apply(pointsOnly, 0, {}), 0u);
  EXPECT_FALSE(pointsOnly->hasChartIdxArray(0));
}
