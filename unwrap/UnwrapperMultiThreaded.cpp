#include "orbuv/unwrap/UnwrapperMultiThreaded.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "polykit/Log.h"
#include "polykit/ThreadPool.h"
#include "tools/ThreadBudget.h"
#include "unwrap/UVSetGuard.h"

namespace orb::uv {

namespace {

using orb::geometry::ThreadPool;
using orb::geometry::log::printMsg;
using Reporter = std::shared_ptr<UnwrapProgressReporter>;
using Job = UnwrapperMultiThreaded::UnwrapData;

// How often the calling thread looks at progress and cancellation: job lists, and the charts of one mesh.
constexpr unsigned kJobPollMs = 250;
constexpr unsigned kChartPollMs = 1000;
// Part of the progress range that the jobs get when a common layout follows.
constexpr float kJobPhaseShare = 0.9f;
// The unit whose explicit coordinates the face restriction reads, copied into the chart meshes.
constexpr unsigned kFaceUnit = detail::kFaceBoundaryUnit;

// The layout of the common phase unless the host sets another: packing with rotation into the unit
// square, keeping the charts' scale, with the scale search and the rotation bias, 512 x 512 pixels.
LayoutSettings defaultCommonLayout() {
  LayoutSettings s;
  s.mode = PackWithRotation | NormalizeToUnitSquare | KeepChartScale | OptimizeScale | RotationBias;
  s.resolution = {512, 512};
  s.padding = 1;
  s.reserved = 1;
  s.numAtlases = 1;
  s.maxRotation = 6.283185307179586;
  s.rotationSteps = 16;
  s.scaleRatio = 1.0;
  return s;
}

unsigned triangleCount(const std::shared_ptr<Job>& job) {
  return job && job->mesh ? job->mesh->numTriangles() : 0;
}

// All threads that a driver asked for `requested` threads may use: the count itself; 0 or less the
// calling thread's budget (a driver run inside a job of another), else one per hardware core.
unsigned threadTotal(int requested) {
  return detail::threadsForStep(requested > 0 ? unsigned(requested) : 0u);
}

// Worker threads for a phase of `tasks` tasks: the driver's threads, never more than there are tasks.
int poolSize(int requested, std::size_t tasks) {
  const std::size_t n = std::max<std::size_t>(1, std::min<std::size_t>(threadTotal(requested), tasks));
  return int(std::min<std::size_t>(n, INT_MAX));
}

// Chart meshes that hold triangles (the others' runs return at once).
std::size_t withTriangles(const std::vector<std::shared_ptr<IUVMesh>>& meshes) {
  return std::size_t(std::count_if(meshes.begin(), meshes.end(), [](const std::shared_ptr<IUVMesh>& m) {
    return m && m->numTriangles() > 0;
  }));
}

// The layout step of Unwrapper::apply on a finished chart list: lays out the charts, checks the
// layout and normalises, each when its strategy is given. Returns the unwrapper's bits of the
// layout, UnwrapCancelled alone when the layout was cancelled.
unsigned layoutAndNormalize(ChartLayoutStrategy* layouter, AtlasNormalizationStrategy* normalizer,
                            ChartList& charts,
                            const std::vector<std::pair<std::shared_ptr<IUVMesh>, unsigned>>& units,
                            const Reporter& reporter) {
  unsigned bits = 0;
  if (layouter) {
    bits = detail::unwrapBitsOfLayout(layouter->layout(charts, reporter));
    if (bits == UnwrapCancelled) return UnwrapCancelled;
    const std::pair<unsigned, unsigned> resolution = layouter->getResultResolution();
    for (const auto& u : units)
      if (!ChartLayouter::validateLayout(u.first, u.second, resolution.first, resolution.second, 1))
        bits |= UnwrapLayoutInvalid;
  }
  if (normalizer) normalizer->apply(charts);
  return bits;
}

// ---- job runners -----------------------------------------------------------------------------------

// Runs one task per job on a thread pool of its own for one phase. Every queued task counts itself
// done on every way out (also when it is skipped or throws), and the calling thread can wait for
// that. The most-derived runner stops the pool in its destructor, so no task runs while a runner's
// members are destroyed. The driver's threads are shared out: the pool gets one worker per job up
// to the driver's count, and each job's own parallel steps the rest divided among the workers.
class ThreadPoolUnwrap {
 public:
  // tasks: the tasks to be queued; busyTasks: those of them that have work to do (the pool size).
  ThreadPoolUnwrap(int requestedThreads, std::size_t tasks, std::size_t busyTasks, Reporter phaseReporter,
                   bool dropLayout)
      : reporter(std::move(phaseReporter)),
        dropLayout(dropLayout),
        jobCount(unsigned(tasks)),
        m_pool(
            std::make_unique<ThreadPool>(poolSize(requestedThreads, busyTasks), kJobPollMs, reporter.get())),
        m_stepThreads(std::max(1u, threadTotal(requestedThreads) / std::max(1u, m_pool->numThreads()))) {}
  ThreadPoolUnwrap(const ThreadPoolUnwrap&) = delete;
  ThreadPoolUnwrap& operator=(const ThreadPoolUnwrap&) = delete;
  virtual ~ThreadPoolUnwrap() { shutdown(); }

  void queue(unsigned index) {
    m_pool->addTask([this, index] { task(index); });
  }
  bool allDone() const { return doneCount.load() == jobCount; }
  unsigned results() const { return resultBits.load(); }

  // Waits up to ms milliseconds; returns earlier when a task ended since the last wait (eachTask),
  // or when all tasks have ended.
  void waitFor(unsigned ms, bool eachTask) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms),
                    [&] { return doneCount.load() == jobCount || (eachTask && m_signals != m_signalsSeen); });
    m_signalsSeen = m_signals;
  }

  // Queued tasks are dropped; returns when the running ones have ended.
  void stop() {
    if (m_pool) m_pool->stop();
  }
  // Stops the pool and ends its workers. Called from the thread that built the runner.
  void shutdown() {
    if (!m_pool) return;
    m_pool->stop();
    m_pool.reset();
  }

 protected:
  virtual void run(unsigned jobIndex) = 0;

  // One job: W reports to a child of the phase's reporter with the share (internal), drops its
  // layout and normalisation when asked, and unwraps the mesh; any exception of its run gives 0x40.
  unsigned runJob(Unwrapper& w, const std::shared_ptr<IUVMesh>& mesh, unsigned unit, double share) {
    if (!mesh || mesh->numTriangles() == 0) return UnwrapSuccess;
    w.setProgressReporter(UnwrapProgressReporter::createChildProgressReporter(reporter, share, true));
    if (dropLayout) {
      w.setChartLayouter(nullptr);
      w.setAtlasNormalizationStrategy(nullptr);
    }
    // The job's parallel steps keep to its share of the driver's threads (their results do not
    // depend on it).
    const detail::ThreadBudgetScope budget(m_stepThreads);
    try {
      return w.apply(mesh, unit, std::set<unsigned>());
    } catch (...) {
      return UnwrapJobFailed;
    }
  }

  Reporter reporter;
  const bool dropLayout;
  std::atomic<unsigned> resultBits{0};
  std::atomic<unsigned> doneCount{0};
  const unsigned jobCount;

 private:
  void task(unsigned index) {
    struct DoneGuard {
      ThreadPoolUnwrap& runner;
      ~DoneGuard() { runner.markDone(); }
    } done{*this};
    if (m_pool->isStopped()) return;
    try {
      run(index);
    } catch (...) {
      resultBits.fetch_or(UnwrapJobFailed);
    }
  }

  void markDone() {
    {
      std::lock_guard<std::mutex> lock(m_waitMutex);
      doneCount.fetch_add(1);
      ++m_signals;
    }
    m_wake.notify_all();
  }

  std::mutex m_waitMutex;
  std::condition_variable m_wake;
  unsigned m_signals = 0;
  unsigned m_signalsSeen = 0;
  std::unique_ptr<ThreadPool> m_pool;
  const unsigned m_stepThreads;
};

// The job list: each task builds the job's own unwrapper from its settings and runs it; finished
// and failed job indices are collected under one mutex for the calling thread.
class ThreadPoolUnwrapDataVec : public ThreadPoolUnwrap {
 public:
  // jobs is the driver's own copy of the list, so the calling thread may empty the host's entries
  // while the workers run.
  ThreadPoolUnwrapDataVec(int numThreads, Reporter phaseReporter, bool globalLayouting,
                          UnwrapperMultiThreaded::JobList jobList, std::uint64_t total, unsigned count)
      : ThreadPoolUnwrap(numThreads, count, count, std::move(phaseReporter), globalLayouting),
        jobs(std::move(jobList)),
        totalTriangles(total) {}
  ~ThreadPoolUnwrapDataVec() override { shutdown(); }

  std::set<unsigned> takeFinished() { return take(finished); }
  std::set<unsigned> takeFailed() { return take(failed); }
  bool nothingPending() {
    std::lock_guard<std::mutex> lock(mutex);
    return finished.empty() && failed.empty();
  }

 protected:
  void run(unsigned i) override {
    unsigned r = UnwrapJobFailed;
    {
      const std::shared_ptr<Job> job = jobs[i];
      try {
        const double share = double(triangleCount(job)) / double(totalTriangles);
        printMsg(std::cout, QVXString("Start unwrapping: %1 ").arg(job->name));
        std::shared_ptr<Unwrapper> w =
            Unwrapper::createUnwrapper(job->settings, job->mesh->hasExplicitTexCoordIndices(kFaceUnit));
        r = runJob(*w, job->mesh, job->textureUnit, share);
      } catch (...) {
        r = UnwrapJobFailed;
      }
      // The job's unwrapper (and the arrays its strategies hold on the mesh) is gone before the
      // calling thread may hand the mesh to the job's callback.
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      ((r & UnwrapJobFailed) ? failed : finished).insert(i);
    }
    resultBits.fetch_or(r);
  }

 private:
  std::set<unsigned> take(std::set<unsigned>& from) {
    std::set<unsigned> out;
    std::lock_guard<std::mutex> lock(mutex);
    out.swap(from);
    return out;
  }

  const UnwrapperMultiThreaded::JobList jobs;
  const std::uint64_t totalTriangles;
  std::mutex mutex;
  std::set<unsigned> finished;
  std::set<unsigned> failed;
};

// The charts of one mesh: each task unwraps one chart mesh with a fresh copy of the template's
// strategies (never with a layout or normalisation: the whole mesh is laid out after the merge-back).
class ThreadPoolUnwrapMesh : public ThreadPoolUnwrap {
 public:
  ThreadPoolUnwrapMesh(int numThreads, Reporter phaseReporter, std::shared_ptr<const Unwrapper> templ,
                       std::vector<std::shared_ptr<IUVMesh>> meshes, std::atomic<unsigned>& progress,
                       unsigned unit)
      : ThreadPoolUnwrap(numThreads, meshes.size(), withTriangles(meshes), std::move(phaseReporter), true),
        templateUnwrapper(std::move(templ)),
        chartMeshes(std::move(meshes)),
        progressCount(progress),
        share(chartMeshes.empty() ? 0.0 : 1.0 / double(chartMeshes.size())),
        textureUnit(unit) {}
  ~ThreadPoolUnwrapMesh() override { shutdown(); }

 protected:
  void run(unsigned i) override {
    unsigned r;
    {
      Unwrapper w(*templateUnwrapper);
      r = runJob(w, chartMeshes[i], textureUnit, share);
    }
    resultBits.fetch_or(r);
    progressCount.fetch_add(1);
  }

 private:
  const std::shared_ptr<const Unwrapper> templateUnwrapper;
  const std::vector<std::shared_ptr<IUVMesh>> chartMeshes;
  std::atomic<unsigned>& progressCount;
  const double share;
  const unsigned textureUnit;
};

// Texture coordinates of a unit, created for a run that needs explicit indices when the unit has
// none, and deleted again unless the run wrote its results into them.
class TexCoordsGuard {
 public:
  TexCoordsGuard(std::shared_ptr<IUVMesh> mesh, unsigned unit) : m_mesh(std::move(mesh)), m_unit(unit) {
    if (!m_mesh->hasExplicitTexCoordIndices(m_unit)) m_created = m_mesh->createTexCoordIndices(m_unit);
  }
  TexCoordsGuard(const TexCoordsGuard&) = delete;
  TexCoordsGuard& operator=(const TexCoordsGuard&) = delete;
  ~TexCoordsGuard() {
    if (m_created) m_mesh->deleteTexCoords(m_unit);
  }
  void keep() { m_created = false; }

 private:
  std::shared_ptr<IUVMesh> m_mesh;
  unsigned m_unit;
  bool m_created = false;
};

// The UV triangles and chart index array that the common layout reads, created where a job's run
// left none (a run that keeps the existing UVs removes what it added) and removed again afterwards.
class LayoutArraysGuard {
 public:
  LayoutArraysGuard(std::shared_ptr<IUVMesh> mesh, unsigned unit) : m_mesh(std::move(mesh)), m_unit(unit) {
    m_createdUVTriangles = !m_mesh->hasUVTriangles(m_unit) && m_mesh->createUVTriangles(m_unit, false);
    m_createdChartIdx = !m_mesh->hasChartIdxArray(m_unit) && m_mesh->createChartIdxArray(m_unit);
  }
  LayoutArraysGuard(const LayoutArraysGuard&) = delete;
  LayoutArraysGuard& operator=(const LayoutArraysGuard&) = delete;
  ~LayoutArraysGuard() {
    if (m_createdChartIdx) m_mesh->deleteChartIdxArray(m_unit);
    if (m_createdUVTriangles) m_mesh->deleteUVTriangles(m_unit);
  }

 private:
  std::shared_ptr<IUVMesh> m_mesh;
  unsigned m_unit;
  bool m_createdUVTriangles = false;
  bool m_createdChartIdx = false;
};

}  // namespace

// ---- MultiMeshConfig -------------------------------------------------------------------------------

MultiMeshConfig::MultiMeshConfig() : layoutSettings(defaultCommonLayout()) {}

bool MultiMeshConfig::operator==(const MultiMeshConfig& o) const {
  const LayoutSettings& a = layoutSettings;
  const LayoutSettings& b = o.layoutSettings;
  return numThreads == o.numThreads && keepOrder == o.keepOrder && globalLayouting == o.globalLayouting &&
         a.mode == b.mode && a.resolution == b.resolution && a.padding == b.padding &&
         a.reserved == b.reserved && a.numAtlases == b.numAtlases && a.rotationSteps == b.rotationSteps &&
         std::fabs(a.maxRotation - b.maxRotation) <= 1e-5 && std::fabs(a.scaleRatio - b.scaleRatio) <= 1e-5;
}

bool MultiMeshConfig::operator<(const MultiMeshConfig& o) const {
  if (numThreads != o.numThreads) return numThreads < o.numThreads;
  if (keepOrder != o.keepOrder) return keepOrder < o.keepOrder;
  if (globalLayouting != o.globalLayouting) return globalLayouting < o.globalLayouting;
  return layoutSettings.resolution.first < o.layoutSettings.resolution.first;
}

// ---- UnwrapperMultiThreaded --------------------------------------------------------------------------

UnwrapperMultiThreaded::UnwrapperMultiThreaded() : layoutSettings(defaultCommonLayout()) {}

UnwrapperMultiThreaded::UnwrapperMultiThreaded(const Unwrapper& other)
    : Unwrapper(other), layoutSettings(defaultCommonLayout()) {}

UnwrapperMultiThreaded::~UnwrapperMultiThreaded() = default;

void UnwrapperMultiThreaded::enableGlobalLayouting(bool on) { globalLayouting = on; }

unsigned UnwrapperMultiThreaded::apply(JobList& jobs) {
  UnwrapProgressReporter::setRange(progressReporter, 100);
  UnwrapProgressReporter::beginProgress(progressReporter, "Unwrapping...");
  const float jobShare = globalLayouting ? kJobPhaseShare : 1.0f;
  // The jobs' steps reach the host from the workers; its update callback runs on this thread only,
  // when the poll loop updates the phase.
  Reporter jobPhase = UnwrapProgressReporter::createChildProgressReporter(progressReporter, jobShare, true);
  if (jobPhase) {
    UnwrapProgressReporter* host = progressReporter.get();
    jobPhase->updateCallback = [host] { host->updateStep(); };
  }
  Reporter layoutPhase =
      UnwrapProgressReporter::createChildProgressReporter(progressReporter, 1.0f - jobShare, false);

  unsigned result = runJobs(jobs, jobPhase);
  if (result != UnwrapCancelled && globalLayouting) {
    // The layout's bits join the jobs' results (a failed job stays visible).
    const unsigned layout = runGlobalLayout(jobs, layoutPhase);
    result = layout == UnwrapCancelled ? UnwrapCancelled : (result | layout);
  }
  UnwrapProgressReporter::endProgress(progressReporter);
  return result;
}

unsigned UnwrapperMultiThreaded::runJobs(JobList& jobs, Reporter reporter) {
  // Largest first, so that long jobs start early; equal counts keep their order. Empty entries go last.
  if (!keepOrder)
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const std::shared_ptr<Job>& a, const std::shared_ptr<Job>& b) {
                       if (!a || !b) return a && !b;
                       return triangleCount(a) > triangleCount(b);
                     });
  if (jobs.empty()) return UnwrapSuccess;

  std::uint64_t total = 0;
  std::vector<unsigned> active;  // positions of the jobs that run (an entry and a mesh)
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!jobs[i]) continue;
    jobs[i]->index = unsigned(i);
    if (!jobs[i]->mesh) continue;
    total += triangleCount(jobs[i]);
    active.push_back(unsigned(i));
  }
  if (total == 0) return UnwrapSuccess;

  UnwrapProgressReporter::setRange(
      reporter, total <= 100 ? 100u : unsigned(std::min<std::uint64_t>(total, 0xFFFFFFFEu)));
  UnwrapProgressReporter::beginProgress(reporter, "Unwrapping multi-threaded");

  ThreadPoolUnwrapDataVec runner(numThreads, reporter, globalLayouting, jobs, total, unsigned(active.size()));
  for (unsigned i : active) runner.queue(i);

  for (;;) {
    try {
      if (runner.allDone() && runner.nothingPending()) {
        UnwrapProgressReporter::endProgress(reporter);
        printMsg(std::cout, "Unwrapping completed");
        runner.shutdown();
        return runner.results();
      }
    } catch (...) {
      // The jobs' results are not all known: the phase counts as failed.
      printMsg(std::cerr, "Error waiting for unwrapping thread to complete");
      return runner.results() | UnwrapJobFailed;
    }
    runner.waitFor(kJobPollMs, true);

    if (reporter) {
      reporter->updateStep();
      if (reporter->checkUserCancel()) {
        printMsg(std::cout, "Unwrapping cancelled");
        runner.stop();
        runner.shutdown();
        return UnwrapCancelled;
      }
    }
    for (unsigned i : runner.takeFinished()) {
      if (globalLayouting || i >= jobs.size() || !jobs[i]) continue;  // kept for the common layout
      jobs[i]->callback(nullptr);
      printMsg(std::cout, QVXString("Finished unwrapping: %1 ").arg(jobs[i]->name));
      jobs[i].reset();
    }
    for (unsigned i : runner.takeFailed()) {
      if (i >= jobs.size() || !jobs[i]) continue;
      printMsg(std::cerr, QVXString("Error unwrapping: %1 ").arg(jobs[i]->name));
      jobs[i].reset();
    }
  }
}

unsigned UnwrapperMultiThreaded::runGlobalLayout(JobList& jobs, Reporter reporter) {
  if (!globalLayouting) return UnwrapSuccess;

  ChartList all;
  std::vector<std::pair<std::shared_ptr<IUVMesh>, unsigned>> units;
  std::vector<std::unique_ptr<LayoutArraysGuard>> arrays;
  bool anyTriangles = false;
  for (const auto& job : jobs) {
    if (!job || !job->mesh || job->textureUnit >= kNumTextureUnits || job->mesh->numTriangles() == 0)
      continue;
    arrays.push_back(std::make_unique<LayoutArraysGuard>(job->mesh, job->textureUnit));
    ChartList charts;
    utils::createCharts(job->mesh, charts, job->textureUnit, std::function<unsigned(unsigned)>());
    for (const auto& chart : charts)
      if (chart && !chart->triangles.empty()) anyTriangles = true;
    all.insert(all.end(), charts.begin(), charts.end());
    units.emplace_back(job->mesh, job->textureUnit);
  }

  unsigned bits = UnwrapSuccess;
  // Without a chart that holds triangles there is nothing to lay out (an empty layout would fail).
  if (anyTriangles) {
    ChartLayouter layouter;
    layouter.setLayoutSettings(layoutSettings);
    layouter.setNumThreads(threadTotal(numThreads));
    std::unique_ptr<UVAtlasNormalizer> normalizer;
    if (normalizeMode != 0 && !(layoutSettings.mode & UseScaleRatio)) {
      normalizer = std::make_unique<UVAtlasNormalizer>();
      normalizer->setTargetResolution(layoutSettings.resolution, layoutSettings.padding);
      normalizer->setNormalizeMode(static_cast<NormalizeMode>(normalizeMode));
    }
    bits = layoutAndNormalize(&layouter, normalizer.get(), all, units, reporter);
    if (bits == UnwrapCancelled) return UnwrapCancelled;
  }
  all.clear();
  arrays.clear();  // the arrays made for the layout are gone before the hosts see their meshes

  for (auto& job : jobs) {
    if (!job || !job->mesh) continue;
    job->callback(std::make_shared<UnwrapResult>());
    job.reset();
  }
  return bits;
}

unsigned UnwrapperMultiThreaded::apply(std::shared_ptr<IUVMesh> mesh, unsigned unit,
                                       const std::set<unsigned>& fixedChartIds) {
  if (!fixedChartIds.empty()) return Unwrapper::apply(std::move(mesh), unit, fixedChartIds);
  if (!mesh) return UnwrapInvalidInput;
  if (mesh->numPoints() == 0 || mesh->numTriangles() == 0) return UnwrapSuccess;
  if (unit >= kNumTextureUnits) return UnwrapInvalidInput;

  detail::UVSetGuard guard(mesh, unit);
  guard.prepare(deleteExistingUVs);
  // The chart meshes carry the unit's coordinates through explicit indices; the merge-back rebuilds them.
  TexCoordsGuard texCoords(mesh, unit);

  ChartList charts;
  std::function<unsigned(unsigned)> chartFunction;
  if (mesh->hasTriangleGroupIdArray()) {
    const IUVMesh* m = mesh.get();
    chartFunction = [m](unsigned t) { return m->getTriangleGroupId(t); };
  }
  utils::createCharts(mesh, charts, unit, chartFunction);
  if (charts.empty()) return UnwrapChartIdsTooLarge;

  std::vector<unsigned> units{unit};
  if (unit != kFaceUnit && mesh->hasExplicitTexCoordIndices(kFaceUnit)) units.push_back(kFaceUnit);

  const Reporter& reporter = progressReporter;
  if (reporter) {
    reporter->setRange(unsigned(std::min<std::size_t>(charts.size() + 1, 0xFFFFFFFEu)));
    reporter->setAllowUserCancel(false);
    reporter->beginReport("Unwrapping...");
  }

  std::atomic<unsigned> progress{0};
  std::map<unsigned, std::shared_ptr<IUVMesh>> chartMeshes;
  if (!utils::splitIntoMeshesPerChart(mesh, charts, chartMeshes, units)) return UnwrapJobFailed;
  progress = 1;
  if (reporter) {
    reporter->setStep(1);
    if (reporter->checkUserCancel()) return UnwrapCancelled;
  }

  // Every chart runs with its own copy of this driver's strategies, without layout and normalisation.
  auto templ = std::make_shared<Unwrapper>(static_cast<const Unwrapper&>(*this));
  templ->setChartLayouter(nullptr);
  templ->setAtlasNormalizationStrategy(nullptr);
  templ->setProgressReporter(nullptr);

  std::vector<std::shared_ptr<IUVMesh>> ordered;
  ordered.reserve(chartMeshes.size());
  for (const auto& entry : chartMeshes) ordered.push_back(entry.second);
  // Larger charts first, so that the workers finish together; the results do not depend on the order.
  std::vector<unsigned> queueOrder(ordered.size());
  std::iota(queueOrder.begin(), queueOrder.end(), 0u);
  std::stable_sort(queueOrder.begin(), queueOrder.end(), [&ordered](unsigned a, unsigned b) {
    return ordered[a]->numTriangles() > ordered[b]->numTriangles();
  });

  unsigned result = UnwrapSuccess;
  {
    ThreadPoolUnwrapMesh runner(numThreads, reporter, templ, std::move(ordered), progress, unit);
    try {
      for (unsigned i : queueOrder) runner.queue(i);
      unsigned seen = progress.load();
      while (!runner.allDone()) {
        runner.waitFor(kChartPollMs, false);
        const unsigned n = progress.load();
        if (reporter && n != seen) {
          seen = n;
          reporter->setStep(n);
          if (reporter->checkUserCancel()) {
            runner.stop();
            runner.shutdown();
            return UnwrapCancelled;
          }
        }
      }
      result = runner.results();
      runner.shutdown();
    } catch (...) {
      printMsg(std::cerr, "Error waiting for unwrapping thread to complete");
      runner.shutdown();
      return UnwrapJobFailed;
    }
  }

  // Nothing was written back: the mesh keeps its UVs, and the run failed.
  if (!utils::mergeChartMeshes(chartMeshes, charts, mesh, unit, fixedChartIds))
    return result | UnwrapJobFailed;
  texCoords.keep();
  chartMeshes.clear();
  charts.clear();
  progress += 1;
  if (reporter) {
    reporter->setStep(progress.load());
    if (reporter->checkUserCancel()) return result | UnwrapCancelled;
  }

  const bool pinned = mesh->hasPinnedUVPoints(unit);
  if (globalLayouting && !pinned && chartMergingStrategy) {
    // The merger's own result bits are not the driver's.
    guard.notePointFeaturesBeforeMerge();
    chartMergingStrategy->setRawMeshAndTexUnit(mesh, unit);
    chartMergingStrategy->setFixedChartIds(fixedChartIds);
    chartMergingStrategy->merge();
  }

  // One layout of all charts of the mesh, as the plain pipeline ends.
  if (!pinned && (chartLayouter || atlasNormalizationStrategy)) {
    ChartList laid;
    utils::createCharts(mesh, laid, unit, std::function<unsigned(unsigned)>());
    // The layout's search runs on the driver's threads unless the layouter has a count of its own.
    const detail::ThreadBudgetScope budget(threadTotal(numThreads));
    const unsigned bits =
        layoutAndNormalize(chartLayouter.get(), atlasNormalizationStrategy.get(), laid, {{mesh, unit}},
                           UnwrapProgressReporter::createChildProgressReporter(reporter, 1.0, false));
    if (bits == UnwrapCancelled) return result | UnwrapCancelled;
    result |= bits;
  }
  if (reporter) reporter->endReport();
  return result;
}

std::uint64_t UnwrapperMultiThreaded::getNumStepsEstimate(const JobList& jobs) const {
  std::uint64_t steps = 0;
  for (const auto& job : jobs)
    if (job && job->mesh) steps += getNumStepsEstimate(job->mesh);
  return steps;
}

std::uint64_t UnwrapperMultiThreaded::getNumStepsEstimate(const std::vector<std::shared_ptr<IUVMesh>>& meshes,
                                                          const UnwrapSettings& settings) {
  const std::shared_ptr<Unwrapper> unwrapper = createUnwrapper(settings, false);
  std::uint64_t steps = 0;
  for (const auto& mesh : meshes)
    if (mesh) steps += unwrapper->getNumStepsEstimate(mesh);
  return steps;
}

unsigned UnwrapperMultiThreaded::unwrap(JobList& jobs, const MultiMeshConfig& config, Reporter reporter) {
  UnwrapperMultiThreaded driver;
  driver.setProgressReporter(std::move(reporter));
  driver.numThreads = config.numThreads;
  driver.keepOrder = config.keepOrder;
  driver.globalLayouting = config.globalLayouting;
  driver.layoutSettings = config.layoutSettings;
  driver.normalizeMode = config.normalizeMode;
  return driver.apply(jobs);
}

unsigned UnwrapperMultiThreaded::unwrap(std::shared_ptr<IUVMesh> mesh, unsigned unit,
                                        const UnwrapSettings& settings,
                                        const std::set<unsigned>& fixedChartIds, Reporter reporter) {
  auto driver = std::make_shared<UnwrapperMultiThreaded>();
  driver->setProgressReporter(std::move(reporter));
  driver->numThreads = int(std::min<unsigned>(settings.numThreads, INT_MAX));
  if (settings.optionFlags & 2) {
    driver->enableGlobalLayouting(true);
    driver->layoutSettings = settings.layoutSettings;
    driver->normalizeMode = settings.normalizeMode;
  }
  return Unwrapper::unwrap(driver, std::move(mesh), unit, settings, fixedChartIds);
}

}  // namespace orb::uv
