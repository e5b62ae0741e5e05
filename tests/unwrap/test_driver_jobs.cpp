// The multi-threaded driver over a list of jobs: order, callbacks, failures, cancellation, reruns,
// the common layout of all meshes, determinism over thread counts, the record and the entry points.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unwrap/driver_support.h"

using namespace drv;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The names in the order of their lines that start with `prefix`.
std::vector<std::string> namesAfter(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) {
      std::string name = line.substr(prefix.size());
      while (!name.empty() && name.back() == ' ') name.pop_back();
      out.push_back(name);
    }
  return out;
}

// Meshes of exactly 2 * nx * ny triangles.
std::shared_ptr<UVMesh> gridMesh(unsigned nx, unsigned ny) { return patchMesh(1, nx, ny); }

UnwrapSettings resetOnly() { return UnwrapSettings{}; }

}  // namespace

TEST(MultiMeshConfigRecord, DefaultsAndComparisons) {
  const MultiMeshConfig c;
  EXPECT_EQ(c.numThreads, 0);
  EXPECT_FALSE(c.keepOrder);
  EXPECT_FALSE(c.globalLayouting);
  EXPECT_EQ(c.layoutSettings.mode, 0x3Eu);
  EXPECT_EQ(c.layoutSettings.resolution, std::make_pair(512u, 512u));
  EXPECT_EQ(c.layoutSettings.padding, 1u);
  EXPECT_EQ(c.layoutSettings.reserved, 1u);
  EXPECT_EQ(c.layoutSettings.numAtlases, 1u);
  EXPECT_DOUBLE_EQ(c.layoutSettings.maxRotation, 6.283185307179586);
  EXPECT_EQ(c.layoutSettings.rotationSteps, 16u);
  EXPECT_EQ(c.layoutSettings.scaleRatio, 1.0);
  EXPECT_EQ(c.normalizeMode, 0u);

  // The driver starts with the same configuration.
  const UnwrapperMultiThreaded driver;
  EXPECT_EQ(driver.getNumThreads(), 0);
  EXPECT_EQ(driver.getLayoutSettings().mode, 0x3Eu);
  EXPECT_EQ(driver.getLayoutSettings().resolution, std::make_pair(512u, 512u));

  MultiMeshConfig d = c;
  d.normalizeMode = 4;
  d.layoutSettings.maxRotation += 1e-6;
  d.layoutSettings.scaleRatio -= 1e-6;
  EXPECT_TRUE(c == d);
  d.layoutSettings.maxRotation += 1e-4;
  EXPECT_FALSE(c == d);
  d = c;
  d.layoutSettings.padding = 2;
  EXPECT_TRUE(c != d);

  // Ordered by thread count (signed), order flag, layouting flag and width only.
  MultiMeshConfig a, b;
  a.numThreads = -1;
  b.numThreads = 0;
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  a.numThreads = b.numThreads = 2;
  a.layoutSettings.resolution = {256, 4096};
  b.layoutSettings.resolution = {512, 16};
  EXPECT_TRUE(a < b);
  a.globalLayouting = true;
  EXPECT_TRUE(b < a);
  a = b;
  a.layoutSettings.padding = 9;
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
}

// Jobs of 10, 1000 and 100 triangles run largest first and get the indices of their sorted places;
// with keepOrder they keep their places. Each callback runs once, on the calling thread, and the
// entries are emptied.
TEST(DriverJobs, OrderIndicesAndCallbacks) {
  for (bool keepOrder : {false, true}) {
    SCOPED_TRACE(keepOrder);
    auto log = std::make_shared<CallbackLog>();
    UnwrapperMultiThreaded::JobList jobs = {makeJob(gridMesh(5, 1), resetOnly(), "ten", log),
                                            makeJob(gridMesh(25, 20), resetOnly(), "thousand", log),
                                            makeJob(gridMesh(10, 5), resetOnly(), "hundred", log)};
    const UnwrapperMultiThreaded::JobList raw = jobs;  // the driver empties the list's entries

    UnwrapperMultiThreaded driver;
    driver.setNumThreads(1);
    driver.setKeepOrder(keepOrder);
    CaptureStdout();
    const unsigned r = driver.apply(jobs);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(r, 0u);

    const std::vector<std::string> expected = keepOrder
                                                  ? std::vector<std::string>{"ten", "thousand", "hundred"}
                                                  : std::vector<std::string>{"thousand", "hundred", "ten"};
    EXPECT_EQ(namesAfter(out, "Start unwrapping: "), expected);  // one worker: the queue order
    EXPECT_EQ(raw[0]->index, keepOrder ? 0u : 2u);
    EXPECT_EQ(raw[1]->index, keepOrder ? 1u : 0u);
    EXPECT_EQ(raw[2]->index, keepOrder ? 2u : 1u);
    EXPECT_NE(out.find("Unwrapping completed"), std::string::npos);

    for (const char* name : {"ten", "thousand", "hundred"}) EXPECT_EQ(log->count(name), 1u) << name;
    for (bool withResult : log->withResult) EXPECT_FALSE(withResult);
    for (std::thread::id id : log->threads) EXPECT_EQ(id, std::this_thread::get_id());
    const std::vector<std::string> finishedLines = namesAfter(out, "Finished unwrapping: ");
    EXPECT_EQ(std::set<std::string>(finishedLines.begin(), finishedLines.end()).size(), 3u);
    for (const auto& j : jobs) EXPECT_EQ(j, nullptr);
  }
}

TEST(DriverJobs, ListsWithoutTrianglesDoNothing) {
  auto log = std::make_shared<CallbackLog>();
  UnwrapperMultiThreaded driver;
  UnwrapperMultiThreaded::JobList none;
  CaptureStdout();
  EXPECT_EQ(driver.apply(none), 0u);
  auto empty = std::make_shared<UVMesh>(3);
  empty->addPoint(Vec3f(0, 0, 0));
  UnwrapperMultiThreaded::JobList jobs = {makeJob(empty, resetOnly(), "a", log), nullptr,
                                          makeJob(std::make_shared<UVMesh>(3), resetOnly(), "b", log)};
  EXPECT_EQ(driver.apply(jobs), 0u);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(log->names.size(), 0u);
}

// A job whose run throws fails with 0x40: its name on the error stream, no callback; the other jobs
// finish normally, each callback once.
TEST(DriverJobs, AThrowingJobFails) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    auto log = std::make_shared<CallbackLog>();
    auto bad = patchMesh<ThrowingMesh>(2, 4, 4);
    bad->armed = true;
    UnwrapperMultiThreaded::JobList jobs = {makeJob(patchMesh(2, 4, 4), packSettings(), "good1", log),
                                            makeJob(bad, packSettings(), "bad", log),
                                            makeJob(patchMesh(1, 6, 3), packSettings(), "good2", log)};
    UnwrapperMultiThreaded driver;
    driver.setNumThreads(threads);
    CaptureStderr();
    const unsigned r = driver.apply(jobs);
    const std::string err = GetCapturedStderr();
    EXPECT_TRUE(r & UnwrapJobFailed) << r;
    EXPECT_EQ(namesAfter(err, "Error unwrapping: "), std::vector<std::string>{"bad"});
    EXPECT_EQ(log->count("bad"), 0u);
    EXPECT_EQ(log->count("good1"), 1u);
    EXPECT_EQ(log->count("good2"), 1u);
    for (const auto& j : jobs) EXPECT_EQ(j, nullptr);
  }
}

// Cancellation while a job runs: exactly 0x20, "Unwrapping cancelled", no further callbacks; the
// entries not handled stay, and a rerun of the same list skips the emptied ones and finishes the
// rest. With global layouting the common phase is skipped as well.
TEST(DriverJobs, CancellationAndRerun) {
  for (bool global : {false, true}) {
    SCOPED_TRACE(global);
    auto log = std::make_shared<CallbackLog>();
    auto gate = std::make_shared<Gate>();
    auto gated = patchMesh<GatedMesh>(3, 6, 6);
    gated->gate = gate;
    UnwrapperMultiThreaded::JobList jobs = {makeJob(gated, packSettings(), "gated", log),
                                            makeJob(patchMesh(1, 2, 2), packSettings(), "small", log)};
    auto reporter = std::make_shared<UnwrapProgressReporter>();
    std::atomic<bool> cancel{false};
    const std::thread::id caller = std::this_thread::get_id();
    // The calling thread's poll asks for the cancellation once the gated run waits (and, without the
    // common layout, once the small job was handed back); the gate then opens so that the gated run
    // can see the cancellation too and stop.
    reporter->cancelCallback = [&] {
      if (std::this_thread::get_id() == caller && !cancel.load() && gate->waiting.load() == 1 &&
          (global || log->count("small") == 1)) {
        cancel = true;
        gate->release();
      }
      return cancel.load();
    };
    UnwrapperMultiThreaded driver;
    driver.setNumThreads(2);
    driver.enableGlobalLayouting(global);
    driver.setProgressReporter(reporter);
    CaptureStdout();
    unsigned r = driver.apply(jobs);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(r, unsigned(UnwrapCancelled));
    EXPECT_NE(out.find("Unwrapping cancelled"), std::string::npos);
    EXPECT_EQ(out.find("Unwrapping completed"), std::string::npos);
    if (global) {
      EXPECT_EQ(out.find("Start layouting"), std::string::npos) << "the common layout ran";
    }
    EXPECT_EQ(log->count("gated"), 0u);
    EXPECT_EQ(log->count("small"), global ? 0u : 1u);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs[0], nullptr);  // the gated job was not handled
    EXPECT_EQ(jobs[1] == nullptr, !global);

    // Rerun: an emptied entry is skipped, the others run again (the gate is open now).
    reporter->cancelCallback = nullptr;
    CaptureStdout();
    r = driver.apply(jobs);
    out = GetCapturedStdout();
    EXPECT_EQ(r & ~unsigned(UnwrapResolutionChanged), 0u) << r;
    EXPECT_EQ(log->count("gated"), 1u);
    EXPECT_EQ(log->count("small"), 1u);
    for (const auto& j : jobs) EXPECT_EQ(j, nullptr);
  }
}

// Global layouting: the jobs skip their own layout, then one layout packs the charts of all meshes
// into one atlas: no two charts of any meshes overlap, all lie in the unit square, and each
// callback comes once with a zeroed record.
TEST(DriverJobs, CommonLayoutOfAllMeshes) {
  auto log = std::make_shared<CallbackLog>();
  std::vector<std::shared_ptr<IUVMesh>> meshes = {patchMesh(3, 5, 4), patchMesh(2, 6, 6), patchMesh(4, 3, 3)};
  UnwrapperMultiThreaded::JobList jobs;
  for (std::size_t i = 0; i < meshes.size(); ++i)
    jobs.push_back(makeJob(meshes[i], packSettings(), "m" + std::to_string(i), log));
  UnwrapperMultiThreaded driver;
  driver.setNumThreads(3);
  driver.enableGlobalLayouting(true);
  driver.setNormalizeMode(NormalizeUniform);
  LayoutSettings layout = driver.getLayoutSettings();
  layout.padding = 2;
  driver.setLayoutSettings(layout);
  CaptureStdout();
  const unsigned r = driver.apply(jobs);
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(r & ~unsigned(UnwrapResolutionChanged), 0u) << r;

  // One layout for all: a single "Start layouting" line with every chart (the jobs laid out nothing).
  std::size_t lines = 0;
  for (std::size_t p = out.find("Start layouting"); p != std::string::npos;
       p = out.find("Start layouting", p + 1))
    ++lines;
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(log->names.size(), 3u);
  for (bool withResult : log->withResult) EXPECT_TRUE(withResult);

  const auto atlas = combinedAtlas(meshes, 0);
  EXPECT_EQ(packing_check::countOverlappingPairs(*atlas, 0), 0u);
  EXPECT_EQ(packing_check::countUVsOutsideUnitSquare(*atlas, 0), 0u);

  // Each mesh laid out on its own fills the square alone, so that the meshes overlap each other.
  std::vector<std::shared_ptr<IUVMesh>> apart = {patchMesh(3, 5, 4), patchMesh(2, 6, 6)};
  UnwrapperMultiThreaded::JobList separate;
  for (const auto& m : apart) separate.push_back(makeJob(m, packSettings(), "apart", log));
  CaptureStdout();
  UnwrapperMultiThreaded().apply(separate);
  GetCapturedStdout();
  EXPECT_GT(packing_check::countOverlappingPairs(*combinedAtlas(apart, 0), 0), 0u);
}

// A failed job and the common layout: the layout's bits join the failure instead of replacing it,
// and the failed mesh is not laid out.
TEST(DriverJobs, CommonLayoutKeepsAFailure) {
  auto log = std::make_shared<CallbackLog>();
  auto bad = patchMesh<ThrowingMesh>(1, 3, 3);
  bad->armed = true;
  UnwrapperMultiThreaded::JobList jobs = {makeJob(patchMesh(2, 3, 3), packSettings(), "good", log),
                                          makeJob(bad, packSettings(), "bad", log)};
  UnwrapperMultiThreaded driver;
  driver.enableGlobalLayouting(true);
  CaptureStderr();
  CaptureStdout();
  const unsigned r = driver.apply(jobs);
  GetCapturedStdout();
  GetCapturedStderr();
  EXPECT_TRUE(r & UnwrapJobFailed) << r;
  EXPECT_EQ(log->count("good"), 1u);
  EXPECT_EQ(log->count("bad"), 0u);
}

// A job that keeps the existing UVs of a unit without UV triangles or chart indices: its run removes
// what it added, the common layout builds its charts from the coordinates and removes again what it
// had to add.
TEST(DriverJobs, CommonLayoutOfJobsThatKeepTheirUVs) {
  auto log = std::make_shared<CallbackLog>();
  orb::test::ChartGrid grid = orb::test::makeChartGrid(6, 6, 3);  // four UV charts
  auto kept = orb::test::wrap(grid.mesh);
  ASSERT_FALSE(kept->hasUVTriangles(0));
  ASSERT_FALSE(kept->hasChartIdxArray(0));
  auto other = patchMesh(2, 4, 4);
  UnwrapSettings keep = packSettings();
  keep.keepExistingUVs = true;
  keep.parametrizationFlags = 0;
  UnwrapperMultiThreaded::JobList jobs = {makeJob(kept, keep, "kept", log),
                                          makeJob(other, packSettings(), "other", log)};
  UnwrapperMultiThreaded driver;
  driver.enableGlobalLayouting(true);
  CaptureStdout();
  const unsigned r = driver.apply(jobs);
  GetCapturedStdout();
  EXPECT_EQ(r & ~unsigned(UnwrapResolutionChanged), 0u) << r;
  EXPECT_EQ(log->names.size(), 2u);
  EXPECT_FALSE(kept->hasUVTriangles(0));
  EXPECT_FALSE(kept->hasChartIdxArray(0));
  // The kept mesh's four charts took part in the common layout: they and the other mesh's charts
  // do not overlap (the kept mesh's charts numbered by the check from its UV islands).
  kept->createUVTriangles(0, false);
  kept->createChartIdxArray(0);
  std::vector<std::shared_ptr<Chart>> charts;
  utils::createCharts(kept, charts, 0);
  EXPECT_EQ(charts.size(), 5u);
  const auto atlas = combinedAtlas({kept, other}, 0);
  EXPECT_EQ(packing_check::countOverlappingPairs(*atlas, 0), 0u);
  EXPECT_EQ(packing_check::countUVsOutsideUnitSquare(*atlas, 0), 0u);
}

// The same jobs give bit-identical texture coordinates with 1, 2 and 15 threads, with and without
// the common layout.
TEST(DriverJobs, ResultsDoNotDependOnTheThreadCount) {
  for (bool global : {false, true}) {
    SCOPED_TRACE(global);
    std::vector<std::vector<UVSnapshot>> runs;
    for (int threads : {1, 2, 15}) {
      auto log = std::make_shared<CallbackLog>();
      std::vector<std::shared_ptr<IUVMesh>> meshes = {patchMesh(3, 5, 4), patchMesh(2, 7, 3),
                                                      patchMesh(1, 4, 4), patchMesh(4, 2, 3)};
      UnwrapperMultiThreaded::JobList jobs;
      for (std::size_t i = 0; i < meshes.size(); ++i)
        jobs.push_back(makeJob(meshes[i], packSettings(), std::to_string(i), log));
      MultiMeshConfig config;
      config.numThreads = threads;
      config.globalLayouting = global;
      config.normalizeMode = NormalizeUniform;
      CaptureStdout();
      const unsigned r = UnwrapperMultiThreaded::unwrap(jobs, config, nullptr);
      GetCapturedStdout();
      EXPECT_EQ(r & ~unsigned(UnwrapResolutionChanged), 0u);
      std::vector<UVSnapshot> snapshots;
      for (const auto& m : meshes) snapshots.push_back(UVSnapshot::of(*m, 0));
      runs.push_back(snapshots);
    }
    for (std::size_t i = 1; i < runs.size(); ++i)
      for (std::size_t m = 0; m < runs[0].size(); ++m)
        EXPECT_TRUE(runs[i][m] == runs[0][m]) << "run " << i << " mesh " << m;
  }
}

// The jobs run at the same time on the pool's threads.
TEST(DriverJobs, JobsRunAtTheSameTime) {
  auto rendezvous = std::make_shared<Rendezvous>(3);
  auto log = std::make_shared<CallbackLog>();
  UnwrapperMultiThreaded::JobList jobs;
  for (unsigned i = 0; i < 3; ++i) {
    auto mesh = patchMesh<MeetingMesh>(1, 3, 3);
    mesh->rendezvous = rendezvous;
    jobs.push_back(makeJob(mesh, packSettings(), std::to_string(i), log));
  }
  UnwrapperMultiThreaded driver;
  driver.setNumThreads(3);
  CaptureStdout();
  driver.apply(jobs);
  GetCapturedStdout();
  EXPECT_TRUE(rendezvous->wasMet());
  EXPECT_EQ(log->names.size(), 3u);
}

// The driver's threads are shared out: one worker per job up to the count, and each job's parallel
// steps (the layouter's search, the local steps of the as-rigid-as-possible iterations) get the
// count divided by the workers, so that they do not start threads on top of the pool's.
TEST(DriverJobs, JobsShareTheDriversThreads) {
  struct Case {
    int threads;
    unsigned jobs;
    unsigned budget;  // the budget every job's run sees
  };
  const Case cases[] = {{4, 4, 1}, {4, 8, 1}, {4, 1, 4}, {6, 2, 3}, {5, 2, 2}, {1, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.jobs) + " jobs");
    auto log = std::make_shared<CallbackLog>();
    std::vector<std::shared_ptr<BudgetMesh>> meshes;
    UnwrapperMultiThreaded::JobList jobs;
    for (unsigned i = 0; i < c.jobs; ++i) {
      meshes.push_back(patchMesh<BudgetMesh>(1, 2, 2));
      jobs.push_back(makeJob(meshes.back(), packSettings(), std::to_string(i), log));
    }
    UnwrapperMultiThreaded driver;
    driver.setNumThreads(c.threads);
    CaptureStdout();
    driver.apply(jobs);
    GetCapturedStdout();
    for (const auto& mesh : meshes) {
      EXPECT_TRUE(mesh->looked.load());
      EXPECT_EQ(mesh->budget.load(), c.budget);
    }
  }
  // The calling thread's own budget is left as it was.
  EXPECT_EQ(orb::uv::detail::threadBudget(), 0u);
}

// Each job runs the pipeline its settings describe, the same as a plain unwrapper of those settings.
TEST(DriverJobs, AJobRunsItsOwnSettings) {
  auto viaDriver = patchMesh(3, 4, 5);
  auto viaUnwrapper = patchMesh(3, 4, 5);
  auto log = std::make_shared<CallbackLog>();
  UnwrapperMultiThreaded::JobList jobs = {makeJob(viaDriver, packSettings(), "one", log)};
  CaptureStdout();
  EXPECT_EQ(
      UnwrapperMultiThreaded::unwrap(jobs, MultiMeshConfig(), nullptr) & ~unsigned(UnwrapResolutionChanged),
      0u);
  GetCapturedStdout();
  auto plain = Unwrapper::createUnwrapper(packSettings(), false);
  CaptureStdout();
  plain->apply(viaUnwrapper, 0, {});
  GetCapturedStdout();
  EXPECT_TRUE(UVSnapshot::of(*viaDriver, 0) == UVSnapshot::of(*viaUnwrapper, 0));
}

// Progress of a job list: range 100 on the host's reporter, ended at 100; the step callback may run
// on the workers, the update callback only on the calling thread.
TEST(DriverJobs, Progress) {
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  std::mutex mutex;
  std::vector<unsigned> steps;
  std::set<std::thread::id> updateThreads;
  reporter->stepCallback = [&](unsigned s) {
    std::lock_guard<std::mutex> lock(mutex);
    steps.push_back(s);
  };
  reporter->updateCallback = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    updateThreads.insert(std::this_thread::get_id());
  };
  auto log = std::make_shared<CallbackLog>();
  UnwrapperMultiThreaded::JobList jobs;
  for (unsigned i = 0; i < 4; ++i)
    jobs.push_back(makeJob(patchMesh(2, 5, 5), packSettings(), std::to_string(i), log));
  UnwrapperMultiThreaded driver;
  driver.setNumThreads(4);
  driver.setProgressReporter(reporter);
  CaptureStdout();
  driver.apply(jobs);
  GetCapturedStdout();
  EXPECT_EQ(reporter->currentRange(), 100u);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), 100u);
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i - 1], 100u);
  EXPECT_FALSE(updateThreads.empty());
  for (std::thread::id id : updateThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

// An empty callback is a host error: it throws out of apply on the calling thread when due, with
// the pool stopped cleanly.
TEST(DriverJobs, AnEmptyCallbackThrows) {
  auto log = std::make_shared<CallbackLog>();
  UnwrapperMultiThreaded::JobList jobs = {makeJob(patchMesh(1, 3, 3), resetOnly(), "a", log),
                                          makeJob(patchMesh(1, 2, 2), resetOnly(), "b", log)};
  jobs[0]->callback = nullptr;
  UnwrapperMultiThreaded driver;
  CaptureStdout();
  EXPECT_THROW(driver.apply(jobs), std::bad_function_call);
  GetCapturedStdout();
}

TEST(DriverEstimates, SumsOverTheJobs) {
  const UnwrapSettings s = packSettings();
  auto a = patchMesh(1, 3, 3);
  auto b = patchMesh(2, 30, 30);
  const std::uint64_t ea = Unwrapper::getNumStepsEstimate(a, s), eb = Unwrapper::getNumStepsEstimate(b, s);
  EXPECT_GT(ea, 0u);
  EXPECT_EQ(UnwrapperMultiThreaded::getNumStepsEstimate({a, b, nullptr}, s), ea + eb);

  auto configured = Unwrapper::createUnwrapper(s, false);
  UnwrapperMultiThreaded driver(*configured);
  EXPECT_NE(driver.getChartLayouter(), nullptr);
  EXPECT_NE(driver.getChartLayouter(), configured->getChartLayouter());  // a clone
  auto log = std::make_shared<CallbackLog>();
  UnwrapperMultiThreaded::JobList jobs = {makeJob(a, s, "a", log), nullptr, makeJob(b, s, "b", log)};
  EXPECT_EQ(driver.getNumStepsEstimate(jobs), ea + eb);
  EXPECT_EQ(UnwrapperMultiThreaded().getNumStepsEstimate(jobs), 0u);
}

// The record's fields reach the driver of the static form.
TEST(DriverEntryPoints, JobListFromTheRecord) {
  auto log = std::make_shared<CallbackLog>();
  UnwrapperMultiThreaded::JobList jobs = {makeJob(gridMesh(5, 1), resetOnly(), "ten", log),
                                          makeJob(gridMesh(10, 5), resetOnly(), "hundred", log)};
  const JobPtr raw0 = jobs[0];
  MultiMeshConfig config;
  config.keepOrder = true;
  config.numThreads = 2;
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  CaptureStdout();
  EXPECT_EQ(UnwrapperMultiThreaded::unwrap(jobs, config, reporter), 0u);
  GetCapturedStdout();
  EXPECT_EQ(raw0->index, 0u);  // kept in place
  EXPECT_EQ(reporter->currentRange(), 100u);
  EXPECT_EQ(log->names.size(), 2u);
}
