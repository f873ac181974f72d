#include "app/ErrorGuard.h"

#include <QMessageBox>

namespace larkspan {

namespace {

TErrorBoxHook& ErrorBoxHook() {
  static TErrorBoxHook hook;
  return hook;
}

}  // namespace

void SetErrorBoxHook(TErrorBoxHook Hook) {
  ErrorBoxHook() = std::move(Hook);
}

void ShowErrorBox(QWidget* Parent, const QString& Message) {
  if (ErrorBoxHook()) {
    ErrorBoxHook()(Parent, Message);
    return;
  }
  QMessageBox::critical(Parent, QString::fromLatin1(kApplicationTitle), Message);
}

}  // namespace larkspan
