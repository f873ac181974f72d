#pragma once

// Helpers of the window tests (header only: the plain tests of this folder link no widgets).

#include "HangGuard.h"
#include "TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace larkspan::test {

// Runs Action on the next message box as soon as it is shown. The box runs its own event
// loop, so this has to watch from inside that loop.
inline void WhenMessageBoxShown(std::function<void(QMessageBox& Box)> Action) {
  auto* timer = new QTimer;
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, ticks, Action] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(window);
      if (box && box->isVisible()) {
        timer->stop();
        timer->deleteLater();
        Action(*box);
        return;
      }
    }
    // Give up after a while so a box that never comes leaves no timer behind.
    if (++*ticks > 1000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(5);
}

// The texts of a box's buttons, sorted.
inline QStringList ButtonTexts(const QMessageBox& Box) {
  QStringList texts;
  for (QAbstractButton* button : Box.buttons()) texts << button->text();
  texts.sort();
  return texts;
}

// Saves a picture of Window for a person to look at, in the tests' screenshot folder.
inline bool SaveScreenshot(QWidget& Window, const QString& Name) {
  return Window.grab().save(ScreenshotFolder() + u'/' + Name + QStringLiteral(".png"), "PNG");
}

}  // namespace larkspan::test
