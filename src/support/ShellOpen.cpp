#include "support/ShellOpen.h"

#include <QDesktopServices>
#include <utility>

namespace larkspan {

namespace {

TShellOpenHook& ShellOpenHook() {
  static TShellOpenHook hook;
  return hook;
}

}  // namespace

bool ShellOpenUrl(const QUrl& Url) {
  if (ShellOpenHook()) return ShellOpenHook()(Url);
  return QDesktopServices::openUrl(Url);
}

bool ShellOpenPath(const QString& Path) {
  return ShellOpenUrl(QUrl::fromLocalFile(Path));
}

void SetShellOpenHook(TShellOpenHook Hook) {
  ShellOpenHook() = std::move(Hook);
}

}  // namespace larkspan
