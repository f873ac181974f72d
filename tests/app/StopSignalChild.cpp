// The program as it starts for real, driven for the stop-signal test: its photos and
// destination come from the command line. "idle" only shows the window, with the destination
// remembered; "run" presses Publish. Confirmations answer Yes, the index page is not opened,
// and error boxes go to standard error as "error: " lines. It says "ready" once the window is
// shown.
//
// Usage: app_stop_signal_child idle|run DEST PHOTO...

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "app/Application.h"
#include "app/FormControls.h"
#include "app/MainForm.h"

int main(int argc, char* argv[]) {
  using namespace larkspan;
  if (argc < 3) return 2;
  const bool run = qstrcmp(argv[1], "run") == 0;
  const QString dest = QString::fromLocal8Bit(argv[2]);
  QStringList photos;
  for (int i = 3; i < argc; ++i) photos.append(QString::fromLocal8Bit(argv[i]));
  TWindowServices services = DefaultWindowServices();
  services.MsgDialog = [](QWidget*, const QString&, TMsgDlgType) { return mrYes; };
  services.Ask = [](QWidget*, const QString&, const QStringList&) { return 1; };
  services.ShellOpen = [](const QUrl&) { return true; };
  services.ErrorBox = [](QWidget*, const QString& Message) {
    std::fprintf(stderr, "error: %s\n", qPrintable(Message));
  };
  const auto started = [&](TfrmMain& Window) {
    Ui::TfrmMain* ui = Window.Controls();
    ui->lvwPhotos->addItems(photos);
    ui->cbxResizePhotos->click();
    ui->edtPhotoWidth->setValue(3000);
    ui->edtPhotoHeight->setValue(3000);
    ui->cbxDestFolder->setEditText(dest);
    if (run)
      QTimer::singleShot(0, &Window, [&Window] { Window.Controls()->sbnPublish->click(); });
    else
      Window.RememberDestFolder();
    std::printf("ready\n");
    std::fflush(stdout);
  };
  return RunApplication(argc, argv, started, services);
}
