#pragma once

#include <atomic>

#include "support/Error.h"

namespace larkspan {

// A stop asked of the work under way: the Cancel of the run that holds the token, or a stop
// signal, which stops every piece of work in the process. Loops over a file's items, copies and
// waits ask StopRequested between steps: one atomic load each, on any thread.

class TStopToken {
 public:
  void Request() { Requested_.store(true, std::memory_order_relaxed); }
  bool Requested() const { return Requested_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> Requested_{false};
};

// Makes Token the one the calling thread's work answers to until the scope ends (the one
// before is answered to again then). A run holds one on its thread and on each of its workers.
// Without HearSignals the work in the scope answers to Token alone: a step that must be
// finished once begun, such as writing a photo's files in its turn.
class TStopScope {
 public:
  explicit TStopScope(const TStopToken& Token, bool HearSignals = true);
  ~TStopScope();
  TStopScope(const TStopScope&) = delete;
  TStopScope& operator=(const TStopScope&) = delete;

 private:
  const TStopToken* Outer_;
  bool OuterHearsSignals_;
};

// The token the calling thread answers to, or nullptr outside every scope.
const TStopToken* CurrentStopToken();

// True once a stop signal arrived (unless the scope does not hear them) or the calling thread's
// token was requested.
bool StopRequested();

// What a step raises when it gives up because a stop was asked for. Its text is what the user
// sees should it reach a message: the run that hears it ends as cancelled.
class TStopped : public Error {
 public:
  TStopped();
};

// Raises TStopped when StopRequested: the call for every loop over a file's items.
void RaiseIfStopRequested();

}  // namespace larkspan
