/*
 * The budget lives in a per-thread variable, so a scope opened on one thread does not reach the
 * threads it starts.
 */
#include "tools/ThreadBudget.h"

#include <algorithm>
#include <thread>

namespace orb::uv::detail {

namespace {
thread_local unsigned t_budget = 0;
}  // namespace

unsigned threadBudget() { return t_budget; }

unsigned threadsForStep(unsigned requested) {
  if (requested != 0) return requested;
  if (t_budget != 0) return t_budget;
  // The standard lets this call return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

ThreadBudgetScope::ThreadBudgetScope(unsigned threads) : m_previous(t_budget) { t_budget = threads; }

ThreadBudgetScope::~ThreadBudgetScope() { t_budget = m_previous; }

}  // namespace orb::uv::detail
