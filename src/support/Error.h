#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace larkspan {

// The one error type of the program. Its message is the text the user sees.
class Error : public std::runtime_error {
 public:
  explicit Error(const QString& message);

  QString message() const { return message_; }

 private:
  QString message_;
};

// Fills the "%s" and "%d" placeholders of a message pattern in order.
QString FormatMessage(const char* pattern, const QStringList& args);

// Raises Error with the pattern filled by one argument, for example
// RaiseFmt("Cannot open file %s", path).
[[noreturn]] void RaiseFmt(const char* pattern, const QString& arg);
[[noreturn]] void RaiseFmt(const char* pattern, const QString& arg1, const QString& arg2);

// Raises "Out of memory": a picture or buffer could not be had.
[[noreturn]] void RaiseOutOfMemory();

}  // namespace larkspan
