#pragma once

// What a run shares with whatever shows it, the window's widgets or the command line: the
// kinds of message and their answers, and the progress window as the run sees it.

#include <QCoreApplication>
#include <QString>

namespace larkspan {

enum TMsgDlgType { mtInformation, mtConfirmation };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6 };

// The progress window as the run sees it.
class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void SetCaption(const QString& caption) = 0;
  virtual void SetText(const QString& text) = 0;
  // Shows the window and lets pending events through once.
  virtual void Show() = 0;
  virtual void SetPercent(double percent) = 0;
  // Lets pending events through, then tells whether a cancel was asked for.
  virtual bool Cancelled() = 0;
  // Lets pending events through without asking about cancel: called often while the run
  // waits for a photo, so that the window repaints and takes the Cancel click meanwhile.
  virtual void ProcessEvents() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
  }
};

}  // namespace larkspan
