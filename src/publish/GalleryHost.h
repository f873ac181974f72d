#pragma once

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <cstdint>
#include <memory>

namespace larkspan {

// The kind of run, held as a 32-bit signed integer.
enum TPublishMode : std::int32_t { pmPublish = 0, pmOverwriteThumbs = 1, pmOverwritePhotos = 2 };

// What the gallery files and pages read from the main window, at the moment each is needed.
// Every number is already clamped to its control's limits.
class IGallerySettings {
 public:
  virtual ~IGallerySettings() = default;

  virtual int ThumbWidth() const = 0;
  virtual int ThumbHeight() const = 0;
  virtual int ThumbQuality() const = 0;
  virtual bool ResizePhotos() const = 0;
  virtual int PhotoWidth() const = 0;
  virtual int PhotoHeight() const = 0;
  virtual int PhotoQuality() const = 0;
  virtual int ThumbColumns() const = 0;
  virtual QString SchemeName() const = 0;  // a scheme file name, or empty for none
  virtual int PhotoListCount() const = 0;
  virtual QString PhotoListItem(int index) const = 0;  // full path of photo `index`
  // The folder holding the "schemes" folder, with its trailing "/".
  virtual QString ProgramFolder() const = 0;
};

// The values of the run under way, set when it starts.
struct TGalleryRun {
  const IGallerySettings* Settings = nullptr;
  QString DestFolder;  // exactly as entered, not trimmed
  TPublishMode PublishMode = pmPublish;
  int PhotoCount = 0;
};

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

// Everything the publishing run needs from the window (or the command line).
class IPublishHost : public IGallerySettings {
 public:
  virtual QString DestFolderText() const = 0;
  virtual void SetActivePage(int index) = 0;  // 0 "Photos", 1 "Settings"
  virtual void FocusDestFolder() = 0;
  // Information: "OK" only. Confirmation: "&Yes" and "Cancel".
  virtual TModalResult MsgDialog(const QString& text, TMsgDlgType type) = 0;
  virtual std::unique_ptr<IProgress> CreateProgress() = 0;
  // The shell's "open" for the finished index page; the result is ignored.
  virtual void OpenDocument(const QString& path) = 0;
  // How many photos are made at once; 1 works through them one after another.
  virtual int Jobs() const { return QThread::idealThreadCount(); }
  // The memory the photos being made at once may take together, as their files' declared
  // sizes let it be estimated; a photo is always made when it is the only one.
  virtual qint64 MakingMemoryBudget() const { return kMakingMemoryBudget; }
  static constexpr qint64 kMakingMemoryBudget = qint64{1} << 30;
};

}  // namespace larkspan
