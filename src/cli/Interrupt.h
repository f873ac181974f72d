#pragma once

namespace larkspan {

// From now on SIGINT, SIGTERM and SIGHUP only record the request, so the photos under way
// can complete. Blocking reads are interrupted rather than restarted, so a pending question
// gives up. Call on the main thread, after BlockStopSignals and before any other thread.
void InstallInterruptHandler();

// True once one of them arrived.
bool InterruptRequested();

// Ends the program by the signal that interrupted it, if one did, so that the shell sees it
// (status 130, 143 or 129); returns when none did.
void EndByInterruptSignal();

}  // namespace larkspan
