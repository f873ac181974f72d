#include "cli/Interrupt.h"

#include <csignal>

namespace larkspan {

namespace {

volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int) {
  Interrupted = 1;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction Action = {};
  Action.sa_handler = OnInterrupt;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = 0;  // no SA_RESTART: a read waiting for an answer returns EINTR
  sigaction(SIGINT, &Action, nullptr);
}

bool InterruptRequested() {
  return Interrupted != 0;
}

}  // namespace larkspan
