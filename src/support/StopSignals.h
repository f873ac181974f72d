#pragma once

namespace larkspan {

// SIGTERM, SIGHUP and SIGINT ask the program to stop as Cancel does: the photos under way
// are finished, the window or the command line ends as it normally would, nothing is left
// half made. The handler notes the signal and wakes the event loop through a pipe. main
// blocks them before Qt starts its threads and unblocks them on its own thread only, and
// worker threads block them as they begin, so the main thread takes them and a signal never
// cuts into a worker's system calls.

// Blocks the stop signals on the calling thread, and so on every thread it starts later.
// main calls it before anything starts a thread; worker threads call it as they begin.
void BlockStopSignals();

// Installs the handlers and unblocks the signals on the calling thread, which must be the
// main thread; once in the program's life. A signal ignored when the program started (as
// under nohup) stays ignored. With InterruptCalls a system call waiting on this thread (a
// read from the terminal) returns EINTR; otherwise it is restarted.
void TakeStopSignals(bool InterruptCalls);

// The first stop signal received, or 0.
int StopSignalReceived();

// A descriptor that turns readable when a stop signal arrives, for the event loop to watch;
// DrainStopSignalFd empties it again. -1 before TakeStopSignals.
int StopSignalFd();
void DrainStopSignalFd();

// Ends the process by Signal with its default action, so that its parent sees it: a shell
// reports 128 plus the signal's number. Returns only when the signal does not end it.
void EndByStopSignal(int Signal);

}  // namespace larkspan
