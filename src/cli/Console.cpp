/*
 * Moves text between the program and its standard descriptors with direct system calls, so nothing
 * waits in a buffer; both writers share one loop, and input is taken a byte at a time.
 */
#include "cli/Console.h"

#include "cli/Interrupt.h"

#include <unistd.h>
#include <QByteArray>
#include <cerrno>

namespace larkspan {

namespace {

void WriteAll(int Fd, const QString& Text) {
  const QByteArray Bytes = Text.toUtf8();
  const char* Data = Bytes.constData();
  qsizetype Left = Bytes.size();
  while (Left > 0) {
    const ssize_t Written = ::write(Fd, Data, static_cast<size_t>(Left));
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return;  // a closed pipe: nothing sensible is left to tell
    // A write may accept only part of the bytes; the next round sends the rest.
    Data += Written;
    Left -= Written;
  }
}

}  // namespace

bool TStdConsole::InputIsTerminal() const {
  return ::isatty(STDIN_FILENO) == 1;
}

bool TStdConsole::OutputIsTerminal() const {
  return ::isatty(STDOUT_FILENO) == 1;
}

std::optional<QString> TStdConsole::ReadLine() {
  QByteArray Line;
  for (;;) {
    char Byte = 0;
    const ssize_t Got = ::read(STDIN_FILENO, &Byte, 1);
    // A read cut short is retried unless a stop was requested; then it yields nothing, even with
    // part of a line read.
    if (Got < 0 && errno == EINTR && !InterruptRequested()) continue;
    if (Got == 0 && !Line.isEmpty()) return QString::fromUtf8(Line);  // last line, no end
    if (Got <= 0) return std::nullopt;
    if (Byte == '\n') return QString::fromUtf8(Line);
    Line += Byte;
  }
}

void TStdConsole::Out(const QString& Text) {
  WriteAll(STDOUT_FILENO, Text);
}

void TStdConsole::Err(const QString& Text) {
  WriteAll(STDERR_FILENO, Text);
}

}  // namespace larkspan
