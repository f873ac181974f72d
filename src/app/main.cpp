// Larkspan Publisher: turns a list of photos into a static HTML gallery.
// larkspan-publisher [PHOTO...] starts with those photos in the list; a gallery's folder given
// alone opens its stored album, any other folder gives the photos in it. --help and --version
// print without a display.

#include <QDir>
#include <cstdio>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/StartArguments.h"

int main(int argc, char* argv[]) {
  // Before Qt is started: printing the usage needs no display, and a start without one gets
  // a message instead of Qt's abort.
  const larkspan::TStart Start = larkspan::DecideStart(
      argc, argv, QProcessEnvironment::systemEnvironment(), QStringLiteral(LARKSPAN_VERSION));
  if (Start.Action != larkspan::saWindow) {
    std::FILE* Stream = Start.Action == larkspan::saNoDisplay ? stderr : stdout;
    std::fputs(Start.Text.toUtf8().constData(), Stream);
    return Start.Action == larkspan::saNoDisplay || std::fflush(Stream) != 0 ? 1 : 0;
  }
  return larkspan::RunApplication(argc, argv, [](larkspan::TfrmMain& frmMain) {
    // Photos and folders named on the command line ("Open With" of a file manager), once the
    // window is on screen: a message about them is centred on it.
    const QStringList photos = QCoreApplication::arguments().mid(1);
    if (!photos.isEmpty())
      larkspan::WhenOnScreen(
          frmMain, [&frmMain, photos] { frmMain.OpenPhotoFiles(photos, QDir::currentPath()); });
  });
}
