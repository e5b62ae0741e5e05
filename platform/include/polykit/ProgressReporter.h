/*
 * Declares a stateless interface whose operations are all pure virtual, so a long operation
 * depends on this type alone and a derived class decides how progress is shown.
 */
#pragma once

#include "polykit/Export.h"
#include "polykit/QVXString.h"

namespace orb::geometry {

// Abstract progress reporter: a long operation reports steps against a range and asks for cancellation.
class POLYKIT_API ProgressReporter {
 public:
  enum LogType { LogInfo = 0, LogWarning = 1, LogError = 2 };

  // Spelled out because the copy constructor declared below suppresses the implicit default one.
  ProgressReporter() = default;
  virtual ~ProgressReporter();

  virtual void beginReport(const QVXString& title) = 0;
  virtual void endReport() = 0;
  virtual void setRange(unsigned range) = 0;
  virtual void setMessage(const QVXString& message) = 0;
  virtual void setUnits(const QVXString& units) = 0;
  virtual void setStep(unsigned step) = 0;
  virtual void incStep() = 0;
  virtual void incSteps(unsigned n) = 0;
  // Not const, unlike isUserCancelAllowed(), so an implementation may change its own state while
  // answering.
  virtual bool checkUserCancel() = 0;
  virtual void setAllowUserCancel(bool allow) = 0;
  virtual bool isUserCancelAllowed() const = 0;
  virtual void beginBusy() = 0;
  virtual void endBusy() = 0;
  virtual void addLogMessage(LogType type, const QVXString& title, const QVXString& text, unsigned code) = 0;
  virtual bool askQuestion(const QVXString& title, const QVXString& question) = 0;

 protected:
  // Protected so derived classes can still copy themselves, while outside code cannot assign
  // through base references and copy only the base part.
  ProgressReporter(const ProgressReporter&) = default;
  ProgressReporter& operator=(const ProgressReporter&) = default;
};

}  // namespace orb::geometry
