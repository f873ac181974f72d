#pragma once

// A Linux file name is any bytes, but Qt holds paths as text decoded from UTF-8: bytes that
// are not UTF-8 become U+FFFD and the path names another file, or a folder that is then
// created. Such an argument is refused before anything is read or written.

#include <QString>

namespace larkspan {

// True when Raw comes back unchanged from decoding and encoding as a file name.
bool DecodesAsFileName(const QByteArray& Raw);

// The first of argv[1] .. argv[argc - 1] whose bytes do not come back unchanged from decoding
// and encoding as a file name, shown as decoded; empty when every argument does.
QString UndecodableArgument(int argc, const char* const* argv);

// What is wrong with such a text, shown as decoded: "\"TEXT\" is not UTF-8 text (...); rename
// the file or folder it names.", without a final newline.
QString UndecodableText(const QString& Text);

// The usage error for such an argument.
QString UndecodableArgumentMessage(const QString& Argument);

}  // namespace larkspan
