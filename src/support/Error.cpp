#include "support/Error.h"

#include <QStringList>

namespace larkspan {

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

QString FormatMessage(const char* pattern, const QStringList& args) {
  const QString text = QString::fromUtf8(pattern);
  QString result;
  qsizetype next = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool placeholder =
        text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u's' || text[i + 1] == u'd');
    if (placeholder && next < args.size()) {
      result += args[next++];
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

void RaiseFmt(const char* pattern, const QString& arg) {
  throw Error(FormatMessage(pattern, {arg}));
}

void RaiseFmt(const char* pattern, const QString& arg1, const QString& arg2) {
  throw Error(FormatMessage(pattern, {arg1, arg2}));
}

void RaiseOutOfMemory() {
  throw Error(QStringLiteral("Out of memory"));
}

}  // namespace larkspan
