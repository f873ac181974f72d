/*
 * Passes a URL to Qt's desktop services and returns their answer.
 */
#include "support/ShellOpen.h"

#include <QDesktopServices>

namespace larkspan {

bool ShellOpenUrl(const QUrl& Url) {
  return QDesktopServices::openUrl(Url);
}

}  // namespace larkspan
