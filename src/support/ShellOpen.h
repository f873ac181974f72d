#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace larkspan {

// The shell's "open" verb: hands Url to the desktop (browser, file manager, ...) and tells
// whether the desktop took it. Callers that only offer a convenience may ignore the result.
bool ShellOpenUrl(const QUrl& Url);

// Opens a local file or folder, given by its path, the same way.
bool ShellOpenPath(const QString& Path);

// Replaces the desktop for every open (tests); an empty hook restores the desktop.
using TShellOpenHook = std::function<bool(const QUrl& Url)>;
void SetShellOpenHook(TShellOpenHook Hook);

}  // namespace larkspan
