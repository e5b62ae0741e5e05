#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "polykit/Export.h"
#include "polykit/ProgressReporter.h"

namespace orb::geometry {

// Fixed set of worker threads running queued tasks once each.
// numThreads <= 0 means one thread per hardware core; when the system refuses some of the threads
// the pool runs with those it got (numThreads() tells how many). pollMs is how often idle workers wake to
// look at the stop flag; the reporter is kept for the owner's use and is not called by the pool.
class POLYKIT_API ThreadPool {
 public:
  ThreadPool(int numThreads, unsigned pollMs, ProgressReporter* reporter);
  ~ThreadPool();  // stop(), then joins the workers
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues task for one run on a worker. Ignored after stop().
  void addTask(std::function<void()> task);
  // True once stop() has been called.
  bool isStopped() const;
  // Queued tasks are dropped without running; returns when the running tasks have ended.
  // No task body runs or starts after it returns.
  void stop();
  // Blocks until the queue is empty and no task runs.
  void waitForAll();

  unsigned numThreads() const { return static_cast<unsigned>(m_workers.size()); }

 private:
  void workerLoop();

  std::vector<std::thread> m_workers;
  std::deque<std::function<void()>> m_queue;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  unsigned m_running = 0;
  std::atomic<bool> m_stopped{false};
  bool m_shutdown = false;
  unsigned m_pollMs;
  [[maybe_unused]] ProgressReporter* m_reporter;  // kept for the owner, not read by the pool
};

}  // namespace orb::geometry
