#include "cli/RawArguments.h"

#include <QFile>

namespace larkspan {

QString UndecodableArgument(int argc, const char* const* argv) {
  for (int Index = 1; Index < argc; ++Index) {
    const QByteArray Raw(argv[Index]);
    const QString Decoded = QFile::decodeName(Raw);
    if (QFile::encodeName(Decoded) != Raw) return Decoded;
  }
  return QString();
}

QString UndecodableArgumentMessage(const QString& Argument) {
  return QStringLiteral(
             "The argument \"%1\" is not UTF-8 text (\uFFFD marks the bytes that are "
             "not); rename the file or folder it names.\n")
      .arg(Argument);
}

}  // namespace larkspan
