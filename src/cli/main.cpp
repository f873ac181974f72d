#include "cli/CliRun.h"
#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "cli/RawArguments.h"

#include "support/StopSignals.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
  // Before any thread starts: only this thread takes the signals that stop a run.
  larkspan::BlockStopSignals();
  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("larkspan-publish"));
  QCoreApplication::setApplicationVersion(QStringLiteral(LARKSPAN_VERSION));
  larkspan::InstallInterruptHandler();
  larkspan::TStdConsole Console;
  const QString Undecodable = larkspan::UndecodableArgument(argc, argv);
  if (!Undecodable.isEmpty()) {
    Console.Err(larkspan::UndecodableArgumentMessage(Undecodable));
    return larkspan::ceUsage;
  }
  const int Status = larkspan::RunPublisher(
      QCoreApplication::arguments(), QCoreApplication::applicationDirPath() + u'/', Console,
      larkspan::InterruptRequested, larkspan::OpenWithDesktop);
  // Stopped by a signal: the work is finished cleanly, now end by the signal itself.
  larkspan::EndByInterruptSignal();
  return Status;
}
