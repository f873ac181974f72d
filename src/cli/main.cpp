#include "cli/CliRun.h"
#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "cli/RawArguments.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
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
  return larkspan::RunPublisher(QCoreApplication::arguments(),
                                QCoreApplication::applicationDirPath() + u'/', Console,
                                larkspan::InterruptRequested, larkspan::OpenWithDesktop);
}
