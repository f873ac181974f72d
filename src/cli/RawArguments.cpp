/*
 * Finds the first argument whose bytes a decoding and encoding round trip changes, and words the
 * error that shows it.
 */
#include "cli/RawArguments.h"

#include <QFile>

namespace larkspan {

bool DecodesAsFileName(const QByteArray& Raw) {
  // A lone byte 0xFF decodes to U+FFFD, which encodes as EF BF BD, so the comparison fails.
  return QFile::encodeName(QFile::decodeName(Raw)) == Raw;
}

QString UndecodableArgument(int argc, const char* const* argv) {
  for (int Index = 1; Index < argc; ++Index) {
    const QByteArray Raw(argv[Index]);
    if (!DecodesAsFileName(Raw)) return QFile::decodeName(Raw);
  }
  return QString();
}

QString UndecodableText(const QString& Text) {
  return QStringLiteral(
             "\"%1\" is not UTF-8 text (\uFFFD marks the bytes that are not); rename the file or "
             "folder it names.")
      .arg(Text);
}

QString UndecodableArgumentMessage(const QString& Argument) {
  return QStringLiteral("The argument ") + UndecodableText(Argument) + u'\n';
}

}  // namespace larkspan
