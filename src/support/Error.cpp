/*
 * Builds the program's errors and turns whatever was thrown into one of them. Text, photo path and
 * shown message are kept apart, so a photo can be attached later to the bare text without its line
 * being added twice.
 */
#include "support/Error.h"

#include <QStringList>
#include <new>
#include <stdexcept>

namespace larkspan {

namespace {

QString WithPhotoLine(const QString& Text, const QString& Photo) {
  if (Photo.isEmpty() || Text.contains(Photo)) return Text;
  return Text + u'\n' + Photo;
}

}  // namespace

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString()), text_(message), message_(message) {}

Error::Error(const QString& Text, const QString& Photo)
    : std::runtime_error(WithPhotoLine(Text, Photo).toStdString()),
      text_(Text),
      photo_(Photo),
      message_(WithPhotoLine(Text, Photo)) {}

Error CurrentError() {
  try {
    // Rethrows the exception in flight to sort it by type; with none being handled, this ends the
    // program.
    throw;
  } catch (const Error& Failure) {
    return Failure;
  } catch (const std::bad_alloc&) {
    return Error(QStringLiteral("Out of memory"));
  } catch (const std::length_error&) {
    return Error(QStringLiteral("Out of memory"));
  } catch (...) {
    return Error(QStringLiteral("Unexpected error"));
  }
}

Error CurrentPhotoError(const QString& Photo) {
  const Error Failure = CurrentError();
  if (!Failure.photo().isEmpty()) return Failure;
  return Error(Failure.text(), Photo);
}

QString FormatMessage(const char* pattern, const QStringList& args) {
  const QString text = QString::fromUtf8(pattern);
  QString result;
  qsizetype next = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool placeholder =
        text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u's' || text[i + 1] == u'd');
    // Arguments go in unscanned, so a path holding "%s" stays whole: "Cannot open file %s" with
    // "a%s.jpg" gives "Cannot open file a%s.jpg". Once the arguments are used up, a placeholder is
    // left as written.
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
