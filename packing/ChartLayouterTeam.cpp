/*
 * Spreads index loops over the calling thread and helpers that stay in helperMain until the team
 * is destroyed. run publishes a Loop on its own stack through m_loop and raises m_generation;
 * caller and helpers then draw indices from one shared counter. run waits for the last index and
 * the last helper, because the Loop dies with the call.
 */
#include "packing/ChartLayouterTeam.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "polykit/ThreadPool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORBUV_CPU_RELAX() _mm_pause()
#else
#define ORBUV_CPU_RELAX() std::atomic_signal_fence(std::memory_order_seq_cst)
#endif

namespace orb::uv::detail {

namespace {
// A waiting helper spins this many rounds, then yields for this long, then sleeps.
constexpr int kSpinRounds = 4000;
constexpr auto kYieldTime = std::chrono::milliseconds(2);
}  // namespace

WorkTeam::WorkTeam(unsigned threads) {
  const unsigned n = threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threads;
  if (n <= 1) return;
  try {
    m_pool = std::make_unique<orb::geometry::ThreadPool>(int(n - 1), 250, nullptr);
  } catch (const std::system_error&) {
    // No thread to be had: every loop runs on the calling thread.
    return;
  }
  m_helpers = m_pool->numThreads();
  // Each task keeps its pool thread until m_stop is set, so the destructor must set it before
  // waiting for the pool.
  for (unsigned k = 0; k < m_helpers; ++k) m_pool->addTask([this] { helperMain(); });
}

WorkTeam::~WorkTeam() {
  if (!m_pool) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_pool->waitForAll();
}

void WorkTeam::work(Loop& loop) {
  // Each index goes to one thread. With n = 3 and two threads drawing, next ends at 5, since each
  // thread's last draw is out of range.
  for (std::size_t i = loop.next.fetch_add(1); i < loop.n; i = loop.next.fetch_add(1)) {
    (*loop.body)(i);
    loop.done.fetch_add(1);
  }
}

void WorkTeam::run(std::size_t n, const std::function<void(std::size_t)>& body) {
  if (m_helpers == 0 || n <= 1) {
    for (std::size_t i = 0; i < n; ++i) body(i);
    return;
  }
  Loop loop;
  loop.body = &body;
  loop.n = n;
  m_loop.store(&loop);
  m_generation.fetch_add(1);
  { std::lock_guard<std::mutex> lock(m_mutex); }
  // The empty lock just before lets a helper between its predicate check and its sleep finish
  // falling asleep; otherwise it could miss this notification.
  m_wake.notify_all();
  work(loop);
  while (loop.done.load() != n) ORBUV_CPU_RELAX();
  // No helper may still look at the loop once it is gone.
  m_loop.store(nullptr);
  while (m_inside.load() != 0) ORBUV_CPU_RELAX();
}

void WorkTeam::helperMain() {
  std::uint64_t seen = 0;
  for (;;) {
    // Wait for a new loop: spin, then yield, then sleep.
    int rounds = 0;
    auto yieldUntil = std::chrono::steady_clock::time_point();
    while (m_generation.load() == seen && !m_stop.load()) {
      if (rounds < kSpinRounds) {
        ++rounds;
        ORBUV_CPU_RELAX();
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      if (yieldUntil == std::chrono::steady_clock::time_point()) yieldUntil = now + kYieldTime;
      if (now < yieldUntil) {
        std::this_thread::yield();
        continue;
      }
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [&] { return m_generation.load() != seen || m_stop.load(); });
    }
    if (m_stop.load()) return;
    seen = m_generation.load();
    // Must precede the read of m_loop: run clears m_loop, then waits for zero, so a late helper
    // either reads null or is waited for.
    m_inside.fetch_add(1);
    if (Loop* loop = m_loop.load()) work(*loop);
    m_inside.fetch_sub(1);
  }
}

}  // namespace orb::uv::detail
