#include "cli/CliRun.h"
#include "cli/Console.h"
#include "cli/Interrupt.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("larkspan-publish"));
  QCoreApplication::setApplicationVersion(QStringLiteral(LARKSPAN_VERSION));
  larkspan::InstallInterruptHandler();
  larkspan::TStdConsole Console;
  return larkspan::RunPublisher(QCoreApplication::arguments(),
                                QCoreApplication::applicationDirPath() + u'/', Console,
                                larkspan::InterruptRequested, larkspan::OpenWithDesktop);
}
