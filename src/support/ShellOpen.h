#pragma once

#include <QUrl>

namespace larkspan {

// The shell's "open" verb: hands Url to the desktop (browser, file manager, ...) and tells
// whether the desktop took it. Callers that only offer a convenience may ignore the result.
bool ShellOpenUrl(const QUrl& Url);

}  // namespace larkspan
