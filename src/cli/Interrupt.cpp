/*
 * Puts the stop signal support behind three calls, where signal number 0 means none has arrived.
 */
#include "cli/Interrupt.h"

#include "support/StopSignals.h"

namespace larkspan {

void InstallInterruptHandler() {
  TakeStopSignals(/*InterruptCalls=*/true);
}

bool InterruptRequested() {
  return StopSignalReceived() != 0;
}

void EndByInterruptSignal() {
  if (const int Signal = StopSignalReceived()) EndByStopSignal(Signal);
}

}  // namespace larkspan
