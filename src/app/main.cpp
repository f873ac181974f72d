// Larkspan Publisher: turns a list of photos into a static HTML gallery.
// larkspan-publisher [PHOTO...] starts with those photos in the list; a gallery's folder given
// alone opens its stored album, any other folder gives the photos in it.

#include <QDir>

#include "app/Application.h"
#include "app/MainForm.h"

int main(int argc, char* argv[]) {
  return larkspan::RunApplication(argc, argv, [](larkspan::TfrmMain& frmMain) {
    // Photos and folders named on the command line ("Open With" of a file manager), once the
    // window is on screen: a message about them is centred on it.
    const QStringList photos = QCoreApplication::arguments().mid(1);
    if (!photos.isEmpty())
      larkspan::WhenOnScreen(
          frmMain, [&frmMain, photos] { frmMain.OpenPhotoFiles(photos, QDir::currentPath()); });
  });
}
