#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "orbuv/Export.h"
#include "polykit/ProgressReporter.h"
#include "polykit/QVXString.h"

namespace orb::uv {

// Progress reporter of the unwrapping library.
//
// Counts the steps of a long operation against a range, hands parts of that range to child
// reporters (one per sub-step) and reaches the host through three callbacks: a step callback for
// every change of the step, an update callback for a display refresh and a cancel callback that
// answers whether the user cancelled. Algorithms receive a (possibly empty)
// std::shared_ptr<UnwrapProgressReporter> and talk to it only through the static null-safe
// wrappers, so an empty pointer means that nothing is reported.
//
// Thread safety: children may be created and may report from several threads at once. The
// counters, the free share and the child table are guarded by one mutex per reporter; callbacks
// and calls into the parent are made only after that mutex is released, so callbacks may call
// back into the reporter and no thread ever holds two reporters' mutexes. The range is set before
// children are created and is not guarded. A child must not report after its parent is destroyed.
class ORBUV_API UnwrapProgressReporter : public orb::geometry::ProgressReporter,
                                         public std::enable_shared_from_this<UnwrapProgressReporter> {
 public:
  // What a child stands for in its parent: the parent steps its whole range is worth, and how many
  // of them have been passed on to the parent so far.
  struct ChildShare {
    double allocatedSteps = 0.0;
    uint32_t forwardedSteps = 0;
  };

  // Both give a fresh reporter: step 0, no range (0xFFFFFFFF), whole share free, no children and
  // no callbacks. The copy constructor copies nothing from its argument.
  UnwrapProgressReporter();
  UnwrapProgressReporter(const UnwrapProgressReporter& other);
  UnwrapProgressReporter& operator=(const UnwrapProgressReporter&) = delete;
  ~UnwrapProgressReporter() override;

  // Does nothing; the step title is offered to subclasses.
  void beginReport(const QVXString& title) override;
  // Moves to the end of the range (a parent receives the rest of this reporter's share), then
  // silently returns to step 0 with the whole share free and no children. The range stays.
  void endReport() override;
  void setRange(unsigned n) override;
  void setMessage(const QVXString& message) override;
  void setUnits(const QVXString& units) override;
  // Sets the step; the display hook of subclasses.
  void setStep(unsigned s) override;
  // One step more, not bounded by the range.
  void incStep() override;
  // n steps more, stopping at the range.
  void incSteps(unsigned n) override;
  // The cancel callback's answer; false without one.
  bool checkUserCancel() override;
  void setAllowUserCancel(bool allow) override;
  bool isUserCancelAllowed() const override;
  void beginBusy() override;
  void endBusy() override;
  void addLogMessage(LogType type, const QVXString& title, const QVXString& text, unsigned code) override;
  bool askQuestion(const QVXString& title, const QVXString& question) override;

  // A fresh reporter made by the copy constructor (no callbacks, no children).
  virtual std::shared_ptr<UnwrapProgressReporter> clone() const;
  // A plain child reporter whose whole range stands for `share` (0..1) of this reporter's range,
  // limited to the share still free. Its steps are forwarded to this reporter; with `internal`
  // true only this reporter's step callback runs, never its update callback.
  virtual std::shared_ptr<UnwrapProgressReporter> createChildProgressReporter(double share, bool internal);

 protected:
  virtual void setInternalStep(unsigned s);

 public:
  // True when the step changed since the last updateStep.
  bool internalStepsUpdated() const;
  // When the step changed since the last update: the setStep display hook, then the update callback.
  void updateStep();

  // The current step and range, read under the mutex.
  unsigned currentStep() const;
  unsigned currentRange() const;

  // Null-safe wrappers: each does nothing for an empty reporter.
  static void beginProgress(std::shared_ptr<UnwrapProgressReporter> r, const QVXString& title);
  static void endProgress(std::shared_ptr<UnwrapProgressReporter> r);
  static void setRange(std::shared_ptr<UnwrapProgressReporter> r, unsigned n);
  // Counts n steps, then asks for cancellation: false when the user cancelled, true otherwise
  // (also for an empty reporter).
  static bool incProgress(std::shared_ptr<UnwrapProgressReporter> r, unsigned n);
  // The child, or an empty pointer for an empty reporter.
  static std::shared_ptr<UnwrapProgressReporter> createChildProgressReporter(
      std::shared_ptr<UnwrapProgressReporter> r, double share, bool internal);
  static void updateStep(std::shared_ptr<UnwrapProgressReporter> r);

 protected:
  void incInternalStep();
  void incInternalSteps(unsigned n);
  void updateProgressFromChild(std::shared_ptr<UnwrapProgressReporter> child, unsigned childStep,
                               bool internal);

 private:
  uint32_t step = 0;
  bool stepsUpdated = false;
  uint32_t range = 0xFFFFFFFFu;
  std::map<std::shared_ptr<UnwrapProgressReporter>, ChildShare> children;
  mutable std::mutex mutex;
  double freeShare = 1.0;

 public:
  // Host callbacks; empty ones are skipped.
  std::function<void(unsigned)> stepCallback;
  std::function<void()> updateCallback;
  std::function<bool()> cancelCallback;
};

}  // namespace orb::uv
