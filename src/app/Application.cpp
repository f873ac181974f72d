#include "app/Application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include "support/WidgetFont.h"

namespace larkspan {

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
