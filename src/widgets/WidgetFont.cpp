/*
 * Copies the application font, changes the copy's hint and pixel size, and sets it on windows.
 */
#include "widgets/WidgetFont.h"

#include <QApplication>
#include <QWidget>

namespace larkspan {

QFont FormFont() {
  QFont font = QApplication::font();
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

void ApplyFormFont(QWidget& Window) {
  Window.setFont(FormFont());
}

}  // namespace larkspan
