#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orbuv/unwrap/UnwrapProgressReporter.h"

namespace {

using orb::uv::UnwrapProgressReporter;
using ReporterPtr = std::shared_ptr<UnwrapProgressReporter>;

// Records every step the step callback sees and counts the other callbacks.
struct Recorder {
  std::vector<unsigned> steps;
  int updates = 0;

  void attach(UnwrapProgressReporter& r) {
    r.stepCallback = [this](unsigned s) { steps.push_back(s); };
    r.updateCallback = [this]() { ++updates; };
  }
};

// One action on a parent of range 100 with children of shares 0.3 (range 5), 0.7 (range 10) and a
// third child asked for 0.5 after the share is used up (range 4).
struct ShareCase {
  const char* what;
  int child;   // 0, 1 or 2
  int action;  // 0: setStep(value), 1: endReport, 2: incSteps(value)
  unsigned value;
  unsigned parentStep;  // expected parent step afterwards
};

TEST(UnwrapProgressReporter, ChildSharesForwardScaledSteps) {
  const ShareCase cases[] = {
      {"first child at 2 of 5: ceil(2/5*30)", 0, 0, 2, 12},
      {"first child at 5 of 5: 18 more", 0, 0, 5, 30},
      {"first child at 5 again: nothing", 0, 0, 5, 30},
      {"first child back to 3: nothing", 0, 0, 3, 30},
      {"first child ends: nothing left to forward", 0, 1, 0, 30},
      {"first child reused after its end: nothing", 0, 2, 5, 30},
      {"used-up share forwards nothing", 2, 0, 4, 30},
      {"second child at 1 of 10: ceil(0.1*70)", 1, 0, 1, 37},
      {"second child at 4 of 10: ceil(0.4*70)", 1, 2, 3, 58},
      {"second child ends: rest of its 70", 1, 1, 0, 100},
  };

  auto parent = std::make_shared<UnwrapProgressReporter>();
  Recorder rec;
  rec.attach(*parent);
  parent->setRange(100);
  ReporterPtr children[3] = {parent->createChildProgressReporter(0.3, false),
                             parent->createChildProgressReporter(0.7, false),
                             parent->createChildProgressReporter(0.5, false)};
  const unsigned ranges[3] = {5, 10, 4};
  for (int i = 0; i < 3; ++i) children[i]->setRange(ranges[i]);

  unsigned previous = 0;
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.what);
    UnwrapProgressReporter& child = *children[c.child];
    if (c.action == 0) child.setStep(c.value);
    if (c.action == 1) child.endReport();
    if (c.action == 2) child.incSteps(c.value);
    EXPECT_EQ(parent->currentStep(), c.parentStep);
    EXPECT_LE(parent->currentStep(), 100u);
    EXPECT_GE(parent->currentStep(), previous);
    previous = parent->currentStep();
  }
  // The parent's step callback saw exactly the changes, in order.
  EXPECT_EQ(rec.steps, (std::vector<unsigned>{12, 30, 37, 58, 100}));
  // A finished child is back at step 0 and keeps its range.
  EXPECT_EQ(children[1]->currentStep(), 0u);
  EXPECT_EQ(children[1]->currentRange(), 10u);
}

TEST(UnwrapProgressReporter, UnsetRangeHandsChildrenTheFullUnsignedRange) {
  auto parent = std::make_shared<UnwrapProgressReporter>();
  EXPECT_EQ(parent->currentRange(), 0xFFFFFFFFu);
  ReporterPtr child = parent->createChildProgressReporter(0.5, true);
  child->setRange(1);
  child->setStep(1);
  // ceil(4294967295 * 0.5)
  EXPECT_EQ(parent->currentStep(), 2147483648u);

  // Counting near the top of an unset range stops there instead of wrapping to a small step.
  parent->setStep(0xFFFFFFF0u);
  parent->incSteps(0x20);
  EXPECT_EQ(parent->currentStep(), 0xFFFFFFFFu);
  // incStep is not bounded by the range, but does not wrap around to 0 either.
  parent->incStep();
  EXPECT_EQ(parent->currentStep(), 0xFFFFFFFFu);
}

TEST(UnwrapProgressReporter, IncStepsClampsAndIncStepDoesNot) {
  UnwrapProgressReporter r;
  Recorder rec;
  rec.attach(r);
  r.setRange(100);
  r.setStep(95);
  r.incSteps(10);
  EXPECT_EQ(r.currentStep(), 100u);
  r.incStep();
  EXPECT_EQ(r.currentStep(), 101u);
  const size_t calls = rec.steps.size();
  r.incSteps(0);
  EXPECT_EQ(rec.steps.size(), calls) << "n = 0 calls no callback";
  r.setStep(101);
  EXPECT_EQ(rec.steps.size(), calls) << "setting the current step calls no callback";
  EXPECT_EQ(rec.steps, (std::vector<unsigned>{95, 100, 101}));
}

TEST(UnwrapProgressReporter, UpdateStepRunsOnlyAfterAChange) {
  UnwrapProgressReporter r;
  Recorder rec;
  rec.attach(r);
  r.setRange(10);
  EXPECT_FALSE(r.internalStepsUpdated());
  r.updateStep();
  EXPECT_EQ(rec.updates, 0);
  r.incSteps(3);
  EXPECT_TRUE(r.internalStepsUpdated());
  r.updateStep();
  EXPECT_EQ(rec.updates, 1);
  EXPECT_FALSE(r.internalStepsUpdated());
  EXPECT_EQ(r.currentStep(), 3u);
  r.updateStep();
  EXPECT_EQ(rec.updates, 1);
}

TEST(UnwrapProgressReporter, EndReportFinishesSilentlyAndStartsAfresh) {
  auto parent = std::make_shared<UnwrapProgressReporter>();
  Recorder rec;
  rec.attach(*parent);
  parent->setRange(50);
  ReporterPtr a = parent->createChildProgressReporter(1.0, true);
  a->setRange(2);
  a->setStep(1);
  EXPECT_EQ(parent->currentStep(), 25u);
  parent->endReport();
  // The step callback saw the end of the range, then nothing more.
  EXPECT_EQ(rec.steps, (std::vector<unsigned>{25, 50}));
  EXPECT_EQ(parent->currentStep(), 0u);
  EXPECT_EQ(parent->currentRange(), 50u);
  EXPECT_FALSE(parent->internalStepsUpdated());

  // The released child forwards nothing; the whole share is free again.
  a->setStep(2);
  EXPECT_EQ(parent->currentStep(), 0u);
  ReporterPtr b = parent->createChildProgressReporter(1.0, true);
  b->setRange(5);
  b->setStep(5);
  EXPECT_EQ(parent->currentStep(), 50u);
}

TEST(UnwrapProgressReporter, ChildWithRangeZeroForwardsNothing) {
  auto parent = std::make_shared<UnwrapProgressReporter>();
  parent->setRange(10);
  ReporterPtr child = parent->createChildProgressReporter(1.0, true);
  child->setRange(0);
  child->incStep();
  child->setStep(7);
  EXPECT_EQ(parent->currentStep(), 0u);
}

TEST(UnwrapProgressReporter, BadSharesGrantNothing) {
  auto parent = std::make_shared<UnwrapProgressReporter>();
  parent->setRange(10);
  for (double share : {-0.5, std::nan("")}) {
    ReporterPtr child = parent->createChildProgressReporter(share, true);
    child->setRange(1);
    child->setStep(1);
    EXPECT_EQ(parent->currentStep(), 0u);
  }
  // The free share was not enlarged or spoilt by them.
  ReporterPtr whole = parent->createChildProgressReporter(2.0, true);
  whole->setRange(1);
  whole->setStep(1);
  EXPECT_EQ(parent->currentStep(), 10u);
}

TEST(UnwrapProgressReporter, InternalChildrenNeverReachTheUpdateCallback) {
  for (bool internal : {true, false}) {
    SCOPED_TRACE(internal ? "internal" : "not internal");
    auto parent = std::make_shared<UnwrapProgressReporter>();
    Recorder rec;
    rec.attach(*parent);
    parent->setRange(10);
    ReporterPtr child = parent->createChildProgressReporter(1.0, internal);
    child->setRange(10);
    child->incSteps(4);
    child->updateStep();
    EXPECT_EQ(parent->currentStep(), 4u);
    EXPECT_EQ(rec.steps, (std::vector<unsigned>{4}));
    EXPECT_EQ(rec.updates, internal ? 0 : 1);
  }
}

TEST(UnwrapProgressReporter, IncProgressCountsThenAsksForCancel) {
  EXPECT_TRUE(UnwrapProgressReporter::incProgress(nullptr, 5));

  auto parent = std::make_shared<UnwrapProgressReporter>();
  parent->setRange(10);
  bool cancelled = false;
  parent->cancelCallback = [&cancelled]() { return cancelled; };
  ReporterPtr child = UnwrapProgressReporter::createChildProgressReporter(parent, 1.0, false);
  UnwrapProgressReporter::setRange(child, 10);
  EXPECT_TRUE(UnwrapProgressReporter::incProgress(child, 3));
  cancelled = true;
  // The child asks its parent; the steps are counted before the answer.
  EXPECT_FALSE(UnwrapProgressReporter::incProgress(child, 2));
  EXPECT_EQ(child->currentStep(), 5u);
  EXPECT_EQ(parent->currentStep(), 5u);
  EXPECT_TRUE(child->checkUserCancel());
}

TEST(UnwrapProgressReporter, StaticWrappersIgnoreAnEmptyReporter) {
  ReporterPtr none;
  UnwrapProgressReporter::beginProgress(none, QVXString("title"));
  UnwrapProgressReporter::setRange(none, 10);
  UnwrapProgressReporter::updateStep(none);
  UnwrapProgressReporter::endProgress(none);
  EXPECT_FALSE(UnwrapProgressReporter::createChildProgressReporter(none, 0.5, false));
  EXPECT_TRUE(UnwrapProgressReporter::incProgress(none, 1));
}

// A host reporter that displays progress by overriding the virtual operations.
class HostReporter : public UnwrapProgressReporter {
 public:
  void beginReport(const QVXString&) override { ++begins; }
  void setStep(unsigned s) override {
    shown.push_back(s);
    UnwrapProgressReporter::setStep(s);
  }
  int begins = 0;
  std::vector<unsigned> shown;
};

TEST(UnwrapProgressReporter, WrappersUseTheVirtualOperations) {
  auto host = std::make_shared<HostReporter>();
  ReporterPtr r = host;
  UnwrapProgressReporter::beginProgress(r, QVXString("step"));
  UnwrapProgressReporter::setRange(r, 20);
  EXPECT_EQ(host->begins, 1);

  ReporterPtr child = UnwrapProgressReporter::createChildProgressReporter(r, 0.5, false);
  // Children are plain reporters, also for a subclass.
  EXPECT_EQ(dynamic_cast<HostReporter*>(child.get()), nullptr);
  child->setRange(2);
  child->setStep(1);  // forwards 5, then the parent's display hook shows it
  EXPECT_EQ(host->currentStep(), 5u);
  ASSERT_FALSE(host->shown.empty());
  EXPECT_EQ(host->shown.back(), 5u);
  EXPECT_FALSE(host->internalStepsUpdated());
}

// The step that updateStep shows may be stale by the time the display hook runs (another thread
// stepped on meanwhile, simulated here from inside the hook): showing it must not move the step back.
class LaggingDisplay : public UnwrapProgressReporter {
 public:
  void setStep(unsigned s) override {
    if (advanceWhileShowing) {
      advanceWhileShowing = false;
      incSteps(3);
    }
    shown.push_back(s);
    UnwrapProgressReporter::setStep(s);
  }
  bool advanceWhileShowing = false;
  std::vector<unsigned> shown;
};

TEST(UnwrapProgressReporter, UpdateStepNeverMovesTheStepBack) {
  auto r = std::make_shared<LaggingDisplay>();
  std::vector<unsigned> steps;
  r->stepCallback = [&steps](unsigned s) { steps.push_back(s); };
  r->setRange(10);
  r->incSteps(2);
  r->advanceWhileShowing = true;
  r->updateStep();
  EXPECT_EQ(r->shown, (std::vector<unsigned>{2}));
  EXPECT_EQ(r->currentStep(), 5u);
  EXPECT_EQ(steps, (std::vector<unsigned>{2, 5}));
  // Outside updateStep the base setStep sets the step as usual.
  r->setStep(7);
  EXPECT_EQ(r->currentStep(), 7u);
}

TEST(UnwrapProgressReporter, CopiesAndClonesStartFresh) {
  auto parent = std::make_shared<UnwrapProgressReporter>();
  parent->setRange(10);
  parent->stepCallback = [](unsigned) {};
  parent->updateCallback = []() {};
  parent->cancelCallback = []() { return true; };
  ReporterPtr used = parent->createChildProgressReporter(0.75, false);
  parent->setStep(4);

  UnwrapProgressReporter copy(*parent);
  ReporterPtr clone = parent->clone();
  for (UnwrapProgressReporter* r : {&copy, clone.get()}) {
    EXPECT_FALSE(r->stepCallback);
    EXPECT_FALSE(r->updateCallback);
    EXPECT_FALSE(r->cancelCallback);
    EXPECT_FALSE(r->checkUserCancel());
    EXPECT_EQ(r->currentStep(), 0u);
    EXPECT_EQ(r->currentRange(), 0xFFFFFFFFu);
    // The whole share is free: a child for everything covers the full unset range.
    ReporterPtr c = r->createChildProgressReporter(1.0, true);
    c->setRange(1);
    c->setStep(1);
    EXPECT_EQ(r->currentStep(), 0xFFFFFFFFu);
  }
}

TEST(UnwrapProgressReporter, ChildTableHoldsNoCycles) {
  std::weak_ptr<UnwrapProgressReporter> weakParent, weakChild, weakReleased;
  {
    auto parent = std::make_shared<UnwrapProgressReporter>();
    parent->setRange(10);
    weakParent = parent;
    ReporterPtr child = parent->createChildProgressReporter(0.5, false);
    weakChild = child;
    weakReleased = parent->createChildProgressReporter(0.5, false);
    EXPECT_FALSE(weakReleased.expired()) << "the parent's table holds its children";
    parent->endReport();
    EXPECT_TRUE(weakReleased.expired()) << "endReport releases the children";
    EXPECT_FALSE(weakChild.expired());
  }
  EXPECT_TRUE(weakParent.expired());
  EXPECT_TRUE(weakChild.expired());
}

TEST(UnwrapProgressReporter, CallbacksMayReenterTheReporter) {
  auto parent = std::make_shared<UnwrapProgressReporter>();
  parent->setRange(30);
  unsigned seen = 0;
  UnwrapProgressReporter* p = parent.get();
  parent->stepCallback = [p, &seen](unsigned) {
    seen = p->currentStep();
    p->updateStep();
    p->checkUserCancel();
  };
  parent->updateCallback = [p]() { (void)p->internalStepsUpdated(); };
  parent->cancelCallback = [p]() { return p->currentStep() > 100; };
  ReporterPtr child = parent->createChildProgressReporter(1.0, false);
  child->stepCallback = [inner = child->stepCallback, c = child.get()](unsigned s) {
    inner(s);
    (void)c->currentStep();
  };
  child->setRange(3);
  EXPECT_TRUE(UnwrapProgressReporter::incProgress(child, 1));
  EXPECT_TRUE(UnwrapProgressReporter::incProgress(child, 2));
  EXPECT_EQ(seen, 30u);
}

}  // namespace
