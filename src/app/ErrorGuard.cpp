/*
 * Shows an error message in a critical box under the program's title.
 */
#include "app/ErrorGuard.h"

#include "widgets/MsgUtils.h"

namespace larkspan {

void ShowErrorBox(QWidget* Parent, const QString& Message) {
  ShowCriticalBox(Parent, QString::fromLatin1(kApplicationTitle), Message);
}

}  // namespace larkspan
