/*
 * Keeps, per thread, the token that scopes set and restore and stop polls read.
 */
#include "support/StopToken.h"

#include "support/StopSignals.h"

namespace larkspan {

namespace {

thread_local const TStopToken* Current = nullptr;
thread_local bool HearsSignals = true;

}  // namespace

TStopScope::TStopScope(const TStopToken& Token, bool HearSignals)
    : Outer_(Current), OuterHearsSignals_(HearsSignals) {
  Current = &Token;
  HearsSignals = HearSignals;
}

TStopScope::~TStopScope() {
  // Scopes must end innermost first, on the thread that made them.
  Current = Outer_;
  HearsSignals = OuterHearsSignals_;
}

const TStopToken* CurrentStopToken() {
  return Current;
}

bool StopRequested() {
  // Outside every scope Current is null, so only a signal can stop the work.
  return (HearsSignals && StopSignalReceived() != 0) ||
         (Current != nullptr && Current->Requested());
}

TStopped::TStopped() : Error(QStringLiteral("Cancelled")) {}

void RaiseIfStopRequested() {
  if (StopRequested()) throw TStopped();
}

}  // namespace larkspan
