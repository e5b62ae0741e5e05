#pragma once

// How many threads the parallel steps of an unwrap may start. A driver that runs several unwraps side
// by side gives each of its workers a share of the threads it was asked for, so that the steps of one
// unwrap (the layouter's search, the local steps of the as-rigid-as-possible iterations) do not start
// threads of their own on top of the driver's. The steps' results do not depend on their thread count.

#include "orbuv/Export.h"

namespace orb::uv::detail {

// The threads that a parallel step started on the calling thread may use, the calling thread
// included; 0 when no budget is set on this thread (a step then uses one thread per core).
ORBUV_API unsigned threadBudget();

// Threads for a parallel step: `requested` when it is nonzero, else the calling thread's budget, else
// one per hardware core; at least 1.
ORBUV_API unsigned threadsForStep(unsigned requested);

// Sets the calling thread's budget for its lifetime and restores the previous one afterwards.
class ORBUV_API ThreadBudgetScope {
 public:
  explicit ThreadBudgetScope(unsigned threads);
  ~ThreadBudgetScope();
  ThreadBudgetScope(const ThreadBudgetScope&) = delete;
  ThreadBudgetScope& operator=(const ThreadBudgetScope&) = delete;

 private:
  unsigned m_previous;
};

}  // namespace orb::uv::detail
