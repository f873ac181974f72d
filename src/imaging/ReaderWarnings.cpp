#include "imaging/ReaderWarnings.h"

#include <atomic>
#include <mutex>

namespace larkspan {

void CollectReaderWarning(const QString& Message);

namespace {

constexpr qsizetype kMaxKeptWarnings = 32;

std::atomic<QtMessageHandler> NextHandler{nullptr};
thread_local TReaderWarnings* Current = nullptr;

void ReaderWarningHandler(QtMsgType Type, const QMessageLogContext& Context,
                          const QString& Message) {
  // The bitmap reader gives a 1-bit picture every palette entry the file declares, and the image
  // class warns of each one past the two it holds; the picture is right.
  if (Type == QtWarningMsg && Message.startsWith(u"QImage::setColor: Index out of bound")) return;
  if (Current != nullptr && (Type == QtWarningMsg || Type == QtDebugMsg || Type == QtInfoMsg)) {
    CollectReaderWarning(Message);
    return;
  }
  if (const QtMessageHandler Next = NextHandler.load()) Next(Type, Context, Message);
}

}  // namespace

void CollectReaderWarning(const QString& Message) {
  if (Current->Messages_.size() < kMaxKeptWarnings) Current->Messages_.append(Message);
}

void InstallReaderWarningHandler() {
  static std::once_flag Once;
  std::call_once(Once, [] { NextHandler = qInstallMessageHandler(ReaderWarningHandler); });
}

TReaderWarnings::TReaderWarnings() : Outer_(Current) {
  InstallReaderWarningHandler();
  Current = this;
}

TReaderWarnings::~TReaderWarnings() {
  Current = Outer_;
}

}  // namespace larkspan
