#pragma once

#include "cli/CliHost.h"
#include "cli/Console.h"

#include <QStringList>

namespace larkspan {

// Exit statuses of the command line.
enum TCliExit {
  ceSuccess = 0,
  ceError = 1,  // the run stopped on an error; its message went to standard error
  ceUsage = 2,  // bad arguments, or the run's validation refused them
  ceCancelled = 130,
};

// Parses Arguments, publishes and reports on Console; returns the exit status.
// ProgramFolder ends in "/"; Opener opens the index page when --open asks for it.
int RunPublisher(const QStringList& Arguments, const QString& ProgramFolder, IConsole& Console,
                 const TCliHost::TCancelCheck& CancelRequested, const TCliHost::TOpener& Opener);

}  // namespace larkspan
