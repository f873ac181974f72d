#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace larkspan {

// The one error type of the program. Its message is the text the user sees.
class Error : public std::runtime_error {
 public:
  explicit Error(const QString& message);
  // The error of one photo, whose full path is Photo: message() gives Text, and Photo on the
  // next line unless Text already names it.
  Error(const QString& Text, const QString& Photo);

  QString message() const { return message_; }
  // Without the photo's line.
  QString text() const { return text_; }
  // The photo's full path, or empty when the error is not a photo's.
  QString photo() const { return photo_; }

 private:
  QString text_;
  QString photo_;
  QString message_;
};

// The error being handled, inside a catch block, as the user is to see it: an Error as it is,
// std::bad_alloc (and std::length_error, a size too large to be had) as "Out of memory", and
// anything else as "Unexpected error", never the library's raw text.
Error CurrentError();

// The error being handled, inside a catch block, as the error of the photo Photo (CurrentError
// otherwise). One that already belongs to a photo keeps it.
Error CurrentPhotoError(const QString& Photo);

// Fills the "%s" and "%d" placeholders of a message pattern in order.
QString FormatMessage(const char* pattern, const QStringList& args);

// Raises Error with the pattern filled by one argument, for example
// RaiseFmt("Cannot open file %s", path).
[[noreturn]] void RaiseFmt(const char* pattern, const QString& arg);
[[noreturn]] void RaiseFmt(const char* pattern, const QString& arg1, const QString& arg2);

// Raises "Out of memory": a picture or buffer could not be had.
[[noreturn]] void RaiseOutOfMemory();

}  // namespace larkspan
