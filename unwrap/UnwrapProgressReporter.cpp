#include "orbuv/unwrap/UnwrapProgressReporter.h"

#include <cmath>
#include <utility>

namespace orb::uv {

namespace {

// The reporter whose updateStep is running its setStep display hook on this thread. The hook is
// meant for subclasses to show the step; in this class it must not write the step back, because
// another thread may have advanced the step since updateStep read it.
thread_local const UnwrapProgressReporter* t_displayHookOf = nullptr;

class DisplayHookScope {
 public:
  explicit DisplayHookScope(const UnwrapProgressReporter* r) : m_previous(t_displayHookOf) {
    t_displayHookOf = r;
  }
  ~DisplayHookScope() { t_displayHookOf = m_previous; }
  DisplayHookScope(const DisplayHookScope&) = delete;
  DisplayHookScope& operator=(const DisplayHookScope&) = delete;

 private:
  const UnwrapProgressReporter* m_previous;
};

}  // namespace

UnwrapProgressReporter::UnwrapProgressReporter() : orb::geometry::ProgressReporter() {}

// A copy is a fresh reporter: counters, children and callbacks are never shared between reporters.
UnwrapProgressReporter::UnwrapProgressReporter(const UnwrapProgressReporter&)
    : orb::geometry::ProgressReporter(), std::enable_shared_from_this<UnwrapProgressReporter>() {}

UnwrapProgressReporter::~UnwrapProgressReporter() = default;

void UnwrapProgressReporter::beginReport(const QVXString&) {}

void UnwrapProgressReporter::endReport() {
  setInternalStep(range);
  std::map<std::shared_ptr<UnwrapProgressReporter>, ChildShare> released;
  {
    std::lock_guard<std::mutex> lock(mutex);
    released.swap(children);
    step = 0;
    stepsUpdated = false;
    freeShare = 1.0;
  }
  // The children are released here, outside the lock.
}

void UnwrapProgressReporter::setRange(unsigned n) { range = n; }

void UnwrapProgressReporter::setMessage(const QVXString&) {}

void UnwrapProgressReporter::setUnits(const QVXString&) {}

void UnwrapProgressReporter::setStep(unsigned s) {
  if (t_displayHookOf == this) return;
  setInternalStep(s);
}

void UnwrapProgressReporter::incStep() { incInternalStep(); }

void UnwrapProgressReporter::incSteps(unsigned n) { incInternalSteps(n); }

bool UnwrapProgressReporter::checkUserCancel() { return cancelCallback ? cancelCallback() : false; }

void UnwrapProgressReporter::setAllowUserCancel(bool) {}

bool UnwrapProgressReporter::isUserCancelAllowed() const { return false; }

void UnwrapProgressReporter::beginBusy() {}

void UnwrapProgressReporter::endBusy() {}

void UnwrapProgressReporter::addLogMessage(LogType, const QVXString&, const QVXString&, unsigned) {}

bool UnwrapProgressReporter::askQuestion(const QVXString&, const QVXString&) { return false; }

std::shared_ptr<UnwrapProgressReporter> UnwrapProgressReporter::clone() const {
  return std::make_shared<UnwrapProgressReporter>(*this);
}

std::shared_ptr<UnwrapProgressReporter> UnwrapProgressReporter::createChildProgressReporter(double share,
                                                                                            bool internal) {
  // A negative or not-a-number share stands for nothing.
  if (!(share > 0.0)) share = 0.0;

  // Always a plain reporter, also when this one is a subclass.
  std::shared_ptr<UnwrapProgressReporter> child = UnwrapProgressReporter::clone();

  // The child refers to itself and to its parent only weakly, so neither owns the other through
  // the callbacks and the child table holds no cycle. A child that outlives a parent held by a
  // shared pointer reports to nobody; a parent not held by one must outlive its children.
  std::weak_ptr<UnwrapProgressReporter> weakParent = weak_from_this();
  UnwrapProgressReporter* const rawParent = weakParent.expired() ? this : nullptr;
  auto parentOf = [weakParent, rawParent](std::shared_ptr<UnwrapProgressReporter>& hold) {
    if (rawParent) return rawParent;
    hold = weakParent.lock();
    return hold.get();
  };
  std::weak_ptr<UnwrapProgressReporter> weakChild = child;
  child->stepCallback = [parentOf, weakChild, internal](unsigned childStep) {
    std::shared_ptr<UnwrapProgressReporter> hold;
    UnwrapProgressReporter* parent = parentOf(hold);
    if (!parent) return;
    if (std::shared_ptr<UnwrapProgressReporter> c = weakChild.lock())
      parent->updateProgressFromChild(std::move(c), childStep, internal);
  };
  if (!internal)
    child->updateCallback = [parentOf]() {
      std::shared_ptr<UnwrapProgressReporter> hold;
      if (UnwrapProgressReporter* parent = parentOf(hold)) parent->updateStep();
    };
  child->cancelCallback = [parentOf]() {
    std::shared_ptr<UnwrapProgressReporter> hold;
    UnwrapProgressReporter* parent = parentOf(hold);
    return parent ? parent->checkUserCancel() : false;
  };

  {
    std::lock_guard<std::mutex> lock(mutex);
    const double granted = freeShare <= share ? freeShare : share;
    const double rest = freeShare - granted;
    freeShare = rest > 0.0 ? rest : 0.0;
    children[child] = ChildShare{static_cast<double>(range) * granted, 0u};
  }
  return child;
}

void UnwrapProgressReporter::setInternalStep(unsigned s) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (s == step) return;
    stepsUpdated = true;
    step = s;
  }
  if (stepCallback) stepCallback(s);
}

bool UnwrapProgressReporter::internalStepsUpdated() const {
  std::lock_guard<std::mutex> lock(mutex);
  return stepsUpdated;
}

void UnwrapProgressReporter::updateStep() {
  unsigned s = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stepsUpdated) return;
    s = step;
  }
  {
    DisplayHookScope hook(this);
    setStep(s);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stepsUpdated = false;
  }
  if (updateCallback) updateCallback();
}

unsigned UnwrapProgressReporter::currentStep() const {
  std::lock_guard<std::mutex> lock(mutex);
  return step;
}

unsigned UnwrapProgressReporter::currentRange() const { return range; }

void UnwrapProgressReporter::incInternalStep() {
  unsigned s = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Not bounded by the range; only kept from wrapping around to 0.
    if (step != 0xFFFFFFFFu) ++step;
    stepsUpdated = true;
    s = step;
  }
  if (stepCallback) stepCallback(s);
}

void UnwrapProgressReporter::incInternalSteps(unsigned n) {
  if (n == 0) return;
  unsigned s = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    stepsUpdated = true;
    // Compared in 64 bits so that an unset range (0xFFFFFFFF) cannot wrap. Past the range the step
    // ends at the range (also a step that incStep took beyond it).
    if (static_cast<uint64_t>(step) + n > range)
      step = range;
    else
      step += n;
    s = step;
  }
  if (stepCallback) stepCallback(s);
}

void UnwrapProgressReporter::updateProgressFromChild(std::shared_ptr<UnwrapProgressReporter> child,
                                                     unsigned childStep, bool internal) {
  unsigned delta = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = children.find(child);
    // A child released by endReport has nothing left to forward.
    if (it != children.end()) {
      ChildShare& entry = it->second;
      const uint32_t childRange = child->range;
      uint32_t scaled = 0;
      if (childRange != 0) {
        const double x = std::ceil(static_cast<double>(childStep) / static_cast<double>(childRange) *
                                   entry.allocatedSteps);
        if (x >= 4294967295.0)
          scaled = 0xFFFFFFFFu;
        else if (x > 0.0)
          scaled = static_cast<uint32_t>(x);
      }
      // Forward only progress beyond what was passed on already: a child whose step went down
      // (reused after its own endReport, or set lower) gives nothing until it passes that mark.
      if (scaled > entry.forwardedSteps) {
        delta = scaled - entry.forwardedSteps;
        entry.forwardedSteps = scaled;
      }
    }
  }
  if (internal) {
    incInternalSteps(delta);
  } else {
    incSteps(delta);
    updateStep();
  }
}

void UnwrapProgressReporter::beginProgress(std::shared_ptr<UnwrapProgressReporter> r,
                                           const QVXString& title) {
  if (r) r->beginReport(title);
}

void UnwrapProgressReporter::endProgress(std::shared_ptr<UnwrapProgressReporter> r) {
  if (r) r->endReport();
}

void UnwrapProgressReporter::setRange(std::shared_ptr<UnwrapProgressReporter> r, unsigned n) {
  if (r) r->setRange(n);
}

bool UnwrapProgressReporter::incProgress(std::shared_ptr<UnwrapProgressReporter> r, unsigned n) {
  if (!r) return true;
  r->incSteps(n);
  return !r->checkUserCancel();
}

std::shared_ptr<UnwrapProgressReporter> UnwrapProgressReporter::createChildProgressReporter(
    std::shared_ptr<UnwrapProgressReporter> r, double share, bool internal) {
  if (!r) return {};
  return r->createChildProgressReporter(share, internal);
}

void UnwrapProgressReporter::updateStep(std::shared_ptr<UnwrapProgressReporter> r) {
  if (r) r->updateStep();
}

}  // namespace orb::uv
