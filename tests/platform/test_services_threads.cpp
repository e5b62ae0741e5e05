#include <gtest/gtest.h>
#include <polykit/Log.h>
#include <polykit/ProgressReporter.h>
#include <polykit/QVXString.h>
#include <polykit/ThreadPool.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

using orb::geometry::ProgressReporter;
using orb::geometry::ThreadPool;

namespace {

// A gate that tasks wait at until it is opened.
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
    }
    m_cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

// Counts arrivals; waitFor blocks until at least n have arrived.
class Counter {
 public:
  void arrive() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_count;
    }
    m_cv.notify_all();
  }
  void waitFor(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_count >= n; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_count = 0;
};

// ---- log::printMsg ---------------------------------------------------------------------------

TEST(ServicesLog, WritesOneLinePerMessage) {
  std::ostringstream out;
  orb::geometry::log::printMsg(out, QVXString("Start layouting %1 charts").arg(3u));
  orb::geometry::log::printMsg(out, QVXString("trailing space "));
  EXPECT_EQ(out.str(), "Start layouting 3 charts\ntrailing space \n");

  testing::internal::CaptureStderr();
  orb::geometry::log::printMsg(std::cerr, "to the error stream");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the error stream\n");
  testing::internal::CaptureStdout();
  orb::geometry::log::printMsg(std::cout, "to the output stream");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the output stream\n");
}

TEST(ServicesLog, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8, kLines = 400;
  std::ostringstream out;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&out, t] {
      // Long lines make a torn write likely if writes were not whole-line.
      const std::string filler(200, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i)
        orb::geometry::log::printMsg(out,
                                     QVXString("thread %1 line %2 %3").arg(t).arg(i).arg(filler.c_str()));
    });
  for (auto& th : threads) th.join();

  std::map<std::string, int> seen;
  std::istringstream in(out.str());
  std::string line;
  while (std::getline(in, line)) ++seen[line];
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i) {
      const std::string expected =
          "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(200, 'a' + t);
      EXPECT_EQ(seen[expected], 1) << expected.substr(0, 24);
    }
}

// ---- ProgressReporter ------------------------------------------------------------------------

// Records the calls it receives through the base interface.
class RecordingReporter : public ProgressReporter {
 public:
  std::vector<std::string> calls;
  void beginReport(const QVXString& t) override { calls.push_back("begin " + t.toStdString()); }
  void endReport() override { calls.push_back("end"); }
  void setRange(unsigned n) override { calls.push_back("range " + std::to_string(n)); }
  void setMessage(const QVXString&) override { calls.push_back("message"); }
  void setUnits(const QVXString&) override { calls.push_back("units"); }
  void setStep(unsigned s) override { calls.push_back("step " + std::to_string(s)); }
  void incStep() override { calls.push_back("inc"); }
  void incSteps(unsigned n) override { calls.push_back("incs " + std::to_string(n)); }
  bool checkUserCancel() override { return true; }
  void setAllowUserCancel(bool) override {}
  bool isUserCancelAllowed() const override { return false; }
  void beginBusy() override {}
  void endBusy() override {}
  void addLogMessage(LogType, const QVXString&, const QVXString&, unsigned) override {}
  bool askQuestion(const QVXString&, const QVXString&) override { return false; }
};

TEST(ServicesProgress, DerivedReporterIsReachedThroughTheBase) {
  auto rec = std::make_unique<RecordingReporter>();
  RecordingReporter* raw = rec.get();
  std::unique_ptr<ProgressReporter> base = std::move(rec);
  base->setRange(100);
  base->beginReport("Unwrap mesh");
  base->incSteps(5);
  base->incStep();
  base->setStep(9);
  base->endReport();
  EXPECT_TRUE(base->checkUserCancel());
  EXPECT_EQ(raw->calls,
            (std::vector<std::string>{"range 100", "begin Unwrap mesh", "incs 5", "inc", "step 9", "end"}));
}

#if defined(__GNUC__) && !defined(_WIN32)
// Under the Itanium C++ ABI a pointer to a virtual member holds 1 + the slot's byte offset.
template <class F>
std::size_t slotOffset(F f) {
  static_assert(sizeof(F) == 2 * sizeof(std::size_t), "unexpected member pointer layout");
  std::size_t words[2];
  std::memcpy(words, &f, sizeof(words));
  return words[0] - 1;
}

TEST(ServicesProgress, VirtualSlotsKeepTheirDeclaredOrder) {
  // Derived reporters of other binaries depend on this order.
  const std::vector<std::size_t> offsets = {
      slotOffset(&ProgressReporter::beginReport),
      slotOffset(&ProgressReporter::endReport),
      slotOffset(&ProgressReporter::setRange),
      slotOffset(&ProgressReporter::setMessage),
      slotOffset(&ProgressReporter::setUnits),
      slotOffset(&ProgressReporter::setStep),
      slotOffset(&ProgressReporter::incStep),
      slotOffset(&ProgressReporter::incSteps),
      slotOffset(&ProgressReporter::checkUserCancel),
      slotOffset(&ProgressReporter::setAllowUserCancel),
      slotOffset(&ProgressReporter::isUserCancelAllowed),
      slotOffset(&ProgressReporter::beginBusy),
      slotOffset(&ProgressReporter::endBusy),
      slotOffset(&ProgressReporter::addLogMessage),
      slotOffset(&ProgressReporter::askQuestion),
  };
  // The destructor takes the first two slots.
  EXPECT_EQ(offsets.front(), 2 * sizeof(void*));
  for (std::size_t i = 1; i < offsets.size(); ++i) EXPECT_EQ(offsets[i], offsets[i - 1] + sizeof(void*)) << i;
}
#endif

// ---- ThreadPool ------------------------------------------------------------------------------

TEST(ServicesThreadPool, EveryQueuedTaskRunsExactlyOnce) {
  constexpr int kTasks = 2000;
  std::vector<std::atomic<int>> runs(kTasks);
  Counter done;
  {
    ThreadPool pool(4, 250, nullptr);
    EXPECT_EQ(pool.numThreads(), 4u);
    for (int i = 0; i < kTasks; ++i)
      pool.addTask([&runs, &done, &pool, i] {
        if (pool.isStopped()) return;
        runs[i].fetch_add(1);
        done.arrive();
      });
    // Counted as the driver does: every task reports when it has run.
    done.waitFor(kTasks);
  }
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  EXPECT_EQ(done.count(), kTasks);
}

TEST(ServicesThreadPool, WaitForAllSeesEveryTaskFinished) {
  std::atomic<int> sum{0};
  ThreadPool pool(3, 250, nullptr);
  for (int i = 1; i <= 500; ++i) pool.addTask([&sum, i] { sum += i; });
  pool.waitForAll();
  EXPECT_EQ(sum.load(), 500 * 501 / 2);
  // The pool stays usable.
  pool.addTask([&sum] { sum += 1; });
  pool.waitForAll();
  EXPECT_EQ(sum.load(), 500 * 501 / 2 + 1);
}

TEST(ServicesThreadPool, StopSkipsQueuedTasksAndWaitsForRunningOnes) {
  constexpr int kWorkers = 2, kQueued = 100;
  Gate release;
  Counter started;
  std::atomic<bool> stopReturned{false};
  std::atomic<int> endedBeforeStopReturned{0};
  std::atomic<int> queuedRuns{0};
  std::atomic<int> lateRuns{0};
  auto tracker = std::make_shared<int>(0);  // captured by the queued tasks
  {
    ThreadPool pool(kWorkers, 250, nullptr);
    // One blocking task per worker, so both workers are busy.
    for (int i = 0; i < kWorkers; ++i)
      pool.addTask([&] {
        started.arrive();
        release.wait();
        if (!stopReturned.load()) endedBeforeStopReturned.fetch_add(1);
      });
    started.waitFor(kWorkers);
    for (int i = 0; i < kQueued; ++i) pool.addTask([&queuedRuns, tracker] { queuedRuns.fetch_add(1); });
    EXPECT_EQ(tracker.use_count(), 1 + kQueued);

    std::thread stopper([&] {
      pool.stop();
      stopReturned.store(true);
    });
    // stop() cannot return while the two tasks are held at the gate.
    while (!pool.isStopped()) std::this_thread::yield();
    EXPECT_FALSE(stopReturned.load());
    release.open();
    stopper.join();
    EXPECT_TRUE(stopReturned.load());
    EXPECT_EQ(endedBeforeStopReturned.load(), kWorkers);  // running tasks were waited for
    EXPECT_EQ(tracker.use_count(), 1);                    // queued tasks were dropped

    // Tasks added after stop() never run; the destructor joins the workers, so any run would show.
    for (int i = 0; i < 10; ++i) pool.addTask([&lateRuns] { lateRuns.fetch_add(1); });
    pool.stop();  // a second stop is harmless
  }
  EXPECT_EQ(started.count(), kWorkers);
  EXPECT_EQ(queuedRuns.load(), 0);
  EXPECT_EQ(lateRuns.load(), 0);
}

TEST(ServicesThreadPool, NoTaskBodyStartsAfterStopReturns) {
  // Many short tasks racing with stop(): each records whether stop() had returned when it began.
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> stopReturned{false};
    std::atomic<int> startedLate{0};
    std::atomic<int> ran{0};
    {
      ThreadPool pool(4, 250, nullptr);
      for (int i = 0; i < 5000; ++i)
        pool.addTask([&] {
          if (stopReturned.load()) startedLate.fetch_add(1);
          ran.fetch_add(1);
        });
      pool.stop();
      stopReturned.store(true);
      const int ranAtStop = ran.load();
      // Give the workers every chance to misbehave before they are joined.
      for (int i = 0; i < 100; ++i) std::this_thread::yield();
      EXPECT_EQ(ran.load(), ranAtStop) << round;
    }
    EXPECT_EQ(startedLate.load(), 0) << round;
  }
}

struct ThreadExitProbe {
  std::atomic<int>* exits = nullptr;
  ~ThreadExitProbe() {
    if (exits) exits->fetch_add(1);
  }
};
thread_local ThreadExitProbe t_probe;

TEST(ServicesThreadPool, DestructorEndsTheWorkers) {
  constexpr int kWorkers = 3;
  std::atomic<int> exits{0};
  Counter arrived;
  Gate allArrived;
  {
    ThreadPool pool(kWorkers, 250, nullptr);
    // Each task holds its worker until all have arrived, so every worker runs exactly one probe.
    for (int i = 0; i < kWorkers; ++i)
      pool.addTask([&] {
        t_probe.exits = &exits;
        arrived.arrive();
        allArrived.wait();
      });
    arrived.waitFor(kWorkers);
    allArrived.open();
    EXPECT_EQ(exits.load(), 0);
  }
  // The probes' thread-local destructors ran: the worker threads have ended.
  EXPECT_EQ(exits.load(), kWorkers);
}

TEST(ServicesThreadPool, DestructorDropsQueuedTasks) {
  Gate release;
  Counter started;
  auto tracker = std::make_shared<int>(0);
  std::atomic<int> queuedRuns{0};
  std::thread opener;
  {
    ThreadPool pool(1, 250, nullptr);
    pool.addTask([&] {
      started.arrive();
      release.wait();
    });
    started.waitFor(1);
    for (int i = 0; i < 20; ++i) pool.addTask([&queuedRuns, tracker] { queuedRuns.fetch_add(1); });
    // Opens the gate once the destructor has stopped the pool; stop() waits for the held task.
    opener = std::thread([&] {
      while (!pool.isStopped()) std::this_thread::yield();
      release.open();
    });
  }
  opener.join();
  EXPECT_EQ(queuedRuns.load(), 0);
  EXPECT_EQ(tracker.use_count(), 1);
}

TEST(ServicesThreadPool, ThrowingTaskDoesNotEndItsWorker) {
  std::atomic<int> ran{0};
  testing::internal::CaptureStderr();
  {
    ThreadPool pool(1, 250, nullptr);
    pool.addTask([] { throw std::runtime_error("task failure"); });
    pool.addTask([&ran] { ran.fetch_add(1); });
    pool.waitForAll();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_NE(err.find("task failure"), std::string::npos);
}

TEST(ServicesThreadPool, ZeroThreadsMeansAtLeastOneWorker) {
  for (int n : {0, -3}) {
    std::atomic<int> ran{0};
    ThreadPool pool(n, 0, nullptr);
    EXPECT_GE(pool.numThreads(), 1u);
    pool.addTask([&ran] { ran.fetch_add(1); });
    pool.waitForAll();
    EXPECT_EQ(ran.load(), 1);
  }
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Caps the address space so that thread stacks run out, then asks for far more threads than fit.
int runPoolWithTooManyThreads() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t cap = rlim_t(pages) * 4096u + (rlim_t(256) << 20);
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  std::atomic<int> ran{0};
  unsigned workers = 0;
  {
    ThreadPool pool(100000, 250, nullptr);
    workers = pool.numThreads();
    for (int i = 0; i < 100; ++i) pool.addTask([&ran] { ran.fetch_add(1); });
    pool.waitForAll();
  }
  return workers >= 1 && workers < 100000 && ran.load() == 100 ? 0 : 1;
}

// More threads than the system gives: the pool runs with those it got (in a child process).
TEST(ServicesThreadPool, HugeThreadCountRunsWithTheThreadsItGets) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(runPoolWithTooManyThreads()), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(ServicesThreadPool, TaskMayStopItsOwnPool) {
  std::atomic<int> after{0};
  Counter firstDone;
  {
    ThreadPool pool(1, 250, nullptr);
    pool.addTask([&] {
      pool.stop();  // must not wait for itself
      firstDone.arrive();
    });
    firstDone.waitFor(1);
    pool.addTask([&after] { after.fetch_add(1); });
  }
  EXPECT_EQ(after.load(), 0);
}

}  // namespace
