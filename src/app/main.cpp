// Larkspan Publisher: turns a list of photos into a static HTML gallery.
// larkspan-publisher [PHOTO...] starts with those photos in the list.
//
// LARKSPAN_QUIT_AFTER_MS=<ms> in the environment closes the window after that many
// milliseconds, as if "Close" was pressed; the install test uses it to start the
// installed program and see it end normally.

#include <QDir>
#include <QTimer>

#include "app/Application.h"
#include "app/MainForm.h"

int main(int argc, char* argv[]) {
  return larkspan::RunApplication(argc, argv, [](larkspan::TfrmMain& frmMain) {
    // Photos named on the command line ("Open With" of a file manager), once the window shows.
    const QStringList photos = QCoreApplication::arguments().mid(1);
    if (!photos.isEmpty())
      QTimer::singleShot(
          0, &frmMain, [&frmMain, photos] { frmMain.OpenPhotoFiles(photos, QDir::currentPath()); });
    bool timed = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("LARKSPAN_QUIT_AFTER_MS", &timed);
    if (timed) QTimer::singleShot(quitAfterMs, &frmMain, &QWidget::close);
  });
}
