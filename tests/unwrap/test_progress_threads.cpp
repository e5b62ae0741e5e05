#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "orbuv/unwrap/UnwrapProgressReporter.h"

namespace {

using orb::uv::UnwrapProgressReporter;
using ReporterPtr = std::shared_ptr<UnwrapProgressReporter>;

// Children created and stepped from several threads at once, as the multi-threaded driver does
// (one internal child per job on a worker thread). Shares of 1/256 are exact in binary, so the
// children together stand for exactly the parent's range.
TEST(UnwrapProgressReporterThreads, ManyChildrenFromManyThreadsFillTheRangeExactly) {
  constexpr unsigned kThreads = 8;
  constexpr unsigned kChildrenPerThread = 32;
  constexpr unsigned kChildren = kThreads * kChildrenPerThread;
  constexpr unsigned kRange = kChildren * 40;

  auto parent = std::make_shared<UnwrapProgressReporter>();
  parent->setRange(kRange);
  std::atomic<unsigned> stepCalls{0};
  std::atomic<unsigned> maxSeen{0};
  std::atomic<bool> reentryFailed{false};
  UnwrapProgressReporter* p = parent.get();
  // Re-enters the reporter from the callback on every worker thread.
  parent->stepCallback = [&, p](unsigned s) {
    ++stepCalls;
    unsigned prev = maxSeen.load();
    while (s > prev && !maxSeen.compare_exchange_weak(prev, s)) {
    }
    if (p->currentStep() > kRange) reentryFailed = true;
    p->checkUserCancel();
  };
  std::atomic<unsigned> cancelAsks{0};
  parent->cancelCallback = [&]() {
    ++cancelAsks;
    return false;
  };
  std::atomic<int> updates{0};
  parent->updateCallback = [&]() { ++updates; };

  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t]() {
      for (unsigned c = 0; c < kChildrenPerThread; ++c) {
        ReporterPtr child =
            UnwrapProgressReporter::createChildProgressReporter(parent, 1.0 / kChildren, true);
        const unsigned childRange = 3 + (t + c) % 5;
        UnwrapProgressReporter::setRange(child, childRange);
        for (unsigned s = 0; s < childRange; ++s) UnwrapProgressReporter::incProgress(child, 1);
        // Ending the child forwards nothing more: it is at its range already.
        UnwrapProgressReporter::endProgress(child);
      }
    });
  }
  // The calling thread polls the display meanwhile.
  for (int i = 0; i < 200; ++i) parent->updateStep();
  for (std::thread& th : threads) th.join();

  EXPECT_EQ(parent->currentStep(), kRange);
  EXPECT_EQ(maxSeen.load(), kRange);
  EXPECT_FALSE(reentryFailed.load());
  EXPECT_GT(stepCalls.load(), 0u);
  EXPECT_GT(cancelAsks.load(), 0u);
  parent->updateStep();
  EXPECT_FALSE(parent->internalStepsUpdated());
}

// Non-internal children from several threads: the parent's update callback runs on the workers and
// may call back into the reporter without deadlocking.
TEST(UnwrapProgressReporterThreads, ReentrantUpdateCallbackDoesNotDeadlock) {
  constexpr unsigned kThreads = 6;
  constexpr unsigned kRange = 6 * 64;
  auto parent = std::make_shared<UnwrapProgressReporter>();
  parent->setRange(kRange);
  UnwrapProgressReporter* p = parent.get();
  std::atomic<int> updates{0};
  parent->updateCallback = [&, p]() {
    ++updates;
    (void)p->internalStepsUpdated();
    p->updateStep();
  };
  std::vector<ReporterPtr> children;
  for (unsigned t = 0; t < kThreads; ++t)
    children.push_back(parent->createChildProgressReporter(1.0 / 8, false));

  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t]() {
      ReporterPtr child = children[t];
      child->setRange(16);
      for (int s = 0; s < 16; ++s) child->incStep();
      // Children of the child, stepped on the same thread.
      ReporterPtr grandChild = child->createChildProgressReporter(1.0, false);
      grandChild->setRange(4);
      for (int s = 0; s < 4; ++s) grandChild->incSteps(1);
    });
  }
  for (std::thread& th : threads) th.join();
  // Six children of 1/8 each: 6 * 48 steps.
  EXPECT_EQ(parent->currentStep(), kThreads * kRange / 8);
  EXPECT_GT(updates.load(), 0);
}

}  // namespace
