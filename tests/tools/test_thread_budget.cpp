// The thread budget of parallel steps: a step's own count wins, else the calling thread's budget,
// else one thread per core; a scope sets the budget of its thread only and restores the previous one.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tools/ThreadBudget.h"

using namespace orb::uv::detail;

TEST(ThreadBudget, ScopesNestAndStayOnTheirThread) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(threadBudget(), 0u);
  EXPECT_EQ(threadsForStep(0), cores);
  EXPECT_EQ(threadsForStep(3), 3u);
  {
    const ThreadBudgetScope outer(2);
    EXPECT_EQ(threadsForStep(0), 2u);
    EXPECT_EQ(threadsForStep(5), 5u);
    {
      const ThreadBudgetScope inner(1);
      EXPECT_EQ(threadsForStep(0), 1u);
      unsigned other = 99;
      std::thread([&other] { other = threadsForStep(0); }).join();
      EXPECT_EQ(other, cores);
    }
    EXPECT_EQ(threadBudget(), 2u);
    {
      const ThreadBudgetScope cleared(0);
      EXPECT_EQ(threadsForStep(0), cores);
    }
    EXPECT_EQ(threadBudget(), 2u);
  }
  EXPECT_EQ(threadBudget(), 0u);
}
