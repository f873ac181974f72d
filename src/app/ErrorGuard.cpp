#include "app/ErrorGuard.h"

#include <QMessageBox>

namespace larkspan {

void ShowErrorBox(QWidget* Parent, const QString& Message) {
  QMessageBox::critical(Parent, QString::fromLatin1(kApplicationTitle), Message);
}

}  // namespace larkspan
