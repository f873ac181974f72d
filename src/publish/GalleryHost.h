#pragma once

#include <QCoreApplication>
#include <QString>
#include <memory>

#include "publish/PublishOptions.h"

namespace larkspan {

// A setting the run found wrong, for the host to bring to the user's attention.
enum TSettingField { sfPhotoList, sfDestFolder };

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

// What the publishing run asks of the window (or the command line) while it goes on; its
// settings come in a TPublishOptions value.
class IPublishHost {
 public:
  virtual ~IPublishHost() = default;
  // Shows the setting before the message saying what is wrong with it.
  virtual void ShowWrongSetting(TSettingField Field) = 0;
  // Information: "OK" only. Confirmation: "&Yes" and "Cancel".
  virtual TModalResult MsgDialog(const QString& text, TMsgDlgType type) = 0;
  virtual std::unique_ptr<IProgress> CreateProgress() = 0;
  // The shell's "open" for the finished index page; the result is ignored.
  virtual void OpenDocument(const QString& path) = 0;
};

}  // namespace larkspan
