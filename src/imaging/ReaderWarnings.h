#pragma once

// Qt's image readers (and the libraries under them: libpng, libtiff, libwebp) log their
// warnings through Qt's message handler, which writes them on standard error as loose lines
// that name no photo. One handler for the program takes them: a worker reading a photo
// collects them for its own message, and the bitmap reader's palette warnings are dropped.

#include <QStringList>

namespace larkspan {

// Installs the handler once; the one found before it still gets every other message.
void InstallReaderWarningHandler();

// While it lives, the warnings logged on this thread are kept here instead of printed. Scopes
// nest; the innermost one collects.
class TReaderWarnings {
 public:
  TReaderWarnings();
  ~TReaderWarnings();
  TReaderWarnings(const TReaderWarnings&) = delete;
  TReaderWarnings& operator=(const TReaderWarnings&) = delete;

  // The first warnings, at most a few dozen: a damaged file may warn of every chunk.
  const QStringList& Messages() const { return Messages_; }

  // The first warning, as part of a reason: empty when there was none.
  QString First() const { return Messages_.isEmpty() ? QString() : Messages_.front(); }

 private:
  friend void CollectReaderWarning(const QString& Message);
  TReaderWarnings* Outer_;
  QStringList Messages_;
};

}  // namespace larkspan
