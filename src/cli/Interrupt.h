#pragma once

namespace larkspan {

// From now on SIGINT only records the request, so the photo under way can complete.
// Blocking reads are interrupted rather than restarted, so a pending question gives up.
void InstallInterruptHandler();

// True once SIGINT arrived.
bool InterruptRequested();

}  // namespace larkspan
