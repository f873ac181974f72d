#include "support/StopSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace larkspan {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Read by every thread that asks whether to stop; lock-free, so the handler may set it.
std::atomic<int> FirstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> PipeRead{-1};
std::atomic<int> PipeWrite{-1};

sigset_t StopSignalSet() {
  sigset_t Set;
  sigemptyset(&Set);
  for (const int Signal : kStopSignals) sigaddset(&Set, Signal);
  return Set;
}

extern "C" void OnStopSignal(int Signal) {
  const int SavedErrno = errno;
  int None = 0;
  FirstSignal.compare_exchange_strong(None, Signal);
  const char Byte = 1;
  // A full pipe already wakes the loop; the byte may be dropped.
  [[maybe_unused]] const ssize_t Written = ::write(PipeWrite.load(), &Byte, 1);
  errno = SavedErrno;
}

bool MakeWakePipe() {
  int Ends[2];
  if (::pipe2(Ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  PipeRead = Ends[0];
  PipeWrite = Ends[1];
  return true;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t Set = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

void TakeStopSignals(bool InterruptCalls) {
  if (PipeRead >= 0) return;
  const sigset_t Set = StopSignalSet();
  // Without the pipe nothing would wake the loop: keep the signals' default action.
  if (!MakeWakePipe()) {
    pthread_sigmask(SIG_UNBLOCK, &Set, nullptr);
    return;
  }
  for (const int Signal : kStopSignals) {
    struct sigaction Old = {};
    sigaction(Signal, nullptr, &Old);
    if (Old.sa_handler == SIG_IGN) continue;
    struct sigaction Action = {};
    Action.sa_handler = OnStopSignal;
    sigfillset(&Action.sa_mask);
    Action.sa_flags = InterruptCalls ? 0 : SA_RESTART;
    sigaction(Signal, &Action, nullptr);
  }
  pthread_sigmask(SIG_UNBLOCK, &Set, nullptr);
}

int StopSignalReceived() {
  return FirstSignal.load(std::memory_order_relaxed);
}

int StopSignalFd() {
  return PipeRead;
}

void DrainStopSignalFd() {
  char Bytes[64];
  while (::read(PipeRead, Bytes, sizeof Bytes) > 0) {
  }
}

void EndByStopSignal(int Signal) {
  struct sigaction Action = {};
  Action.sa_handler = SIG_DFL;
  sigemptyset(&Action.sa_mask);
  sigaction(Signal, &Action, nullptr);
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, Signal);
  ::raise(Signal);  // pending while blocked; delivered at the unblock below
  pthread_sigmask(SIG_UNBLOCK, &Set, nullptr);
}

}  // namespace larkspan
