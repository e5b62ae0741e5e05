#pragma once

// A team of helper threads for the layouter's short parallel loops (one placement search takes a
// fraction of a millisecond): the helpers live on a thread pool for a whole layout and wait for the
// next loop spinning, then yielding, then sleeping, so that a loop starts without a wake-up delay.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "orbuv/Export.h"

namespace orb::geometry {
class ThreadPool;
}

namespace orb::uv::detail {

class ORBUV_API WorkTeam {
 public:
  // threads: all threads of the team, the calling thread included; 0 = one per hardware core.
  // A team of one thread, or one whose helpers the system refuses, runs every loop on the calling
  // thread.
  explicit WorkTeam(unsigned threads);
  ~WorkTeam();
  WorkTeam(const WorkTeam&) = delete;
  WorkTeam& operator=(const WorkTeam&) = delete;

  // Threads that take part in a loop, the calling thread included.
  unsigned size() const { return m_helpers + 1; }
  // Runs body(0 .. n-1) on the team and returns when every index is done. Called by one thread at
  // a time; the body must not call run itself.
  void run(std::size_t n, const std::function<void(std::size_t)>& body);

 private:
  struct Loop {
    const std::function<void(std::size_t)>* body = nullptr;
    std::size_t n = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
  };

  void helperMain();
  static void work(Loop& loop);

  unsigned m_helpers = 0;
  std::unique_ptr<orb::geometry::ThreadPool> m_pool;
  std::atomic<std::uint64_t> m_generation{0};
  std::atomic<Loop*> m_loop{nullptr};
  std::atomic<unsigned> m_inside{0};
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
};

}  // namespace orb::uv::detail
