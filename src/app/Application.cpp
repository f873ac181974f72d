#include "app/Application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include "app/MainForm.h"
#include "app/StartArguments.h"
#include "support/StopSignals.h"
#include "widgets/WidgetFont.h"

namespace larkspan {

int RunApplication(int& Argc, char** Argv, const std::function<void(TfrmMain&)>& Started,
                   const TWindowServices& Services) {
  // Before Qt starts any thread: the threads keep the stop signals blocked, and the main
  // thread alone takes them once the window can act on them.
  BlockStopSignals();
  const QtMessageHandler Handler = CatchStartFailure();
  QApplication App(Argc, Argv);
  qInstallMessageHandler(Handler);
  InitApplication(App);
  TfrmMain frmMain(DefaultProgramFolder(), Services);
  TakeStopSignals(/*InterruptCalls=*/false);
  QSocketNotifier StopNotifier(StopSignalFd(), QSocketNotifier::Read);
  QObject::connect(&StopNotifier, &QSocketNotifier::activated, &frmMain, [&frmMain] {
    DrainStopSignalFd();
    frmMain.StopRequested();
  });
  frmMain.show();
  if (Started) Started(frmMain);
  return App.exec();
}

void WhenOnScreen(QWidget& Window, std::function<void()> Action) {
  // Polled: a window manager frames and places the window after Qt has asked for it mapped,
  // and tells Qt with no event a widget sees.
  auto* poll = new QTimer(&Window);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, &Window, [&Window, poll, Action = std::move(Action)] {
    const QWindow* handle = Window.windowHandle();
    if (handle == nullptr || !handle->isExposed()) return;
    poll->deleteLater();
    poll->stop();
    Action();
  });
  poll->start();
}

void InitApplication(QApplication& App) {
  App.setApplicationName(QStringLiteral("larkspan-publisher"));
  // No display name: the desktop's platform layer would append it to every window title
  // ("Confirm — Larkspan Publisher"). The main window's own title names the program.
  App.setDesktopFileName(QStringLiteral("larkspan-publisher"));
  App.setWindowIcon(QIcon::fromTheme(QStringLiteral("larkspan-publisher")));
  ApplyApplicationFont();
}

void ApplyApplicationFont() {
  // The condensed face of the same family: the windows' fixed places were laid out for a
  // narrow 11-pixel font, and the normal face cuts off several captions.
  QFont font = FormFont();
  font.setStretch(QFont::SemiCondensed);
  QApplication::setFont(font);
}

QString DefaultProgramFolder() {
  return QCoreApplication::applicationDirPath() + u'/';
}

}  // namespace larkspan
