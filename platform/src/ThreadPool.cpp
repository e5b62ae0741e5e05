#include "polykit/ThreadPool.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <system_error>

#include "polykit/Log.h"

namespace orb::geometry {

namespace {
// The pool whose worker the current thread is (none on other threads).
thread_local const ThreadPool* t_currentPool = nullptr;
}  // namespace

ThreadPool::ThreadPool(int numThreads, unsigned pollMs, ProgressReporter* reporter)
    : m_pollMs(pollMs == 0 ? 1 : pollMs), m_reporter(reporter) {
  unsigned n = numThreads > 0 ? static_cast<unsigned>(numThreads) : std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  m_workers.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    try {
      m_workers.emplace_back(&ThreadPool::workerLoop, this);
    } catch (const std::system_error&) {
      // More threads than the system gives (a huge count): run with those made so far. Without any,
      // the error passes to the caller (no worker is left joinable).
      if (m_workers.empty()) throw;
      break;
    }
  }
}

ThreadPool::~ThreadPool() {
  stop();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutdown = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_workers) {
    // A pool cannot be destroyed by one of its own tasks: that worker would have to join itself.
    POLYKIT_ASSERT(t.get_id() != std::this_thread::get_id());
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
      t.join();
    else if (t.joinable())
      t.detach();
  }
}

void ThreadPool::addTask(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped.load(std::memory_order_relaxed) || m_shutdown) return;
    m_queue.push_back(std::move(task));
  }
  m_wake.notify_one();
}

bool ThreadPool::isStopped() const { return m_stopped.load(std::memory_order_acquire); }

void ThreadPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopped.store(true, std::memory_order_release);
    dropped.swap(m_queue);
    // A task that stops its own pool cannot wait for itself; it only keeps further tasks from starting.
    if (t_currentPool != this) m_idle.wait(lock, [this] { return m_running == 0; });
  }
  m_idle.notify_all();
  // The dropped tasks are destroyed outside the lock: their captured state may run arbitrary code.
  dropped.clear();
}

void ThreadPool::waitForAll() {
  if (t_currentPool == this) return;  // waiting inside a task would wait for that task itself
  std::unique_lock<std::mutex> lock(m_mutex);
  m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void ThreadPool::workerLoop() {
  t_currentPool = this;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_shutdown) break;
    if (m_queue.empty()) {
      // Idle workers also wake every pollMs, so a missed notification never strands them.
      m_wake.wait_for(lock, std::chrono::milliseconds(m_pollMs));
      continue;
    }
    // Stopping empties the queue under this lock, so a task taken here starts before stop() returns
    // and is waited for by it.
    std::function<void()> task = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_running;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log::printMsg(std::cerr, QVXString("Thread pool task failed: %1").arg(QVXString(e.what())));
    } catch (...) {
      log::printMsg(std::cerr, "Thread pool task failed with an unknown exception");
    }
    task = nullptr;  // release captured state before the task counts as ended
    lock.lock();
    --m_running;
    if (m_running == 0 && m_queue.empty()) {
      lock.unlock();
      m_idle.notify_all();
      lock.lock();
    }
  }
  t_currentPool = nullptr;
}

}  // namespace orb::geometry
