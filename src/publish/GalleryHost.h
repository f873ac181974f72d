#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "publish/PublishOptions.h"
#include "publish/RunTypes.h"

namespace larkspan {

// A setting the run found wrong, for the host to bring to the user's attention.
enum TSettingField { sfPhotoList, sfDestFolder };

// A photo whose header cannot be read (CheckPictureHeader), and why.
struct TUnreadablePhoto {
  QString Path;
  QString Reason;
};
using TUnreadablePhotos = QList<TUnreadablePhoto>;

// The photos of a run published with a fault, each list in list order.
struct TDamagedPhotos {
  QStringList Damaged;         // published as far as they could be read
  QStringList ProfileIgnored;  // published as sRGB: their colour profile was set aside for the
                               // work it would take (IsProfileIgnored)
  bool isEmpty() const { return Damaged.isEmpty() && ProfileIgnored.isEmpty(); }
};

// What becomes of the copies that would tell where their photos were taken.
enum TLocationChoice {
  lcKeep,    // copied as they are
  lcRemove,  // the run removes locations from every copy
  lcCancel,  // nothing is written
};

// How a run that reached its photos ended, and what it did.
struct TRunOutcome {
  enum TEnd { reFinished, reCancelled, reFailed };
  TEnd End = reFinished;
  // The run as published: photos left out because they cannot be read are not in its list.
  TPublishOptions Run;
  int Written = 0;  // photos whose images and page were written, from the first on
  int Made = 0;     // of those, photos for which an image was made; the others were fresh
  int Damaged = 0;  // of those, photos published as far as they could be read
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
  // Before anything is written, every photo of the list whose header cannot be read, in list
  // order. Skip: the run's settings leave them out (TPublishOptions::SkipUnreadable). True
  // publishes the others, numbered as if these were not in the list (a window takes them off
  // its own list); false ends the run with nothing written.
  virtual bool LeaveOutUnreadable(const TUnreadablePhotos& Photos, bool Skip) = 0;
  // Asked before each photo of the header check: true ends the run as cancelled, with nothing
  // written (a stop signal does so whatever the host says). A host that shows no Cancel then
  // answers false.
  virtual bool CancelledDuringCheck() { return false; }
  // Before anything is written, after the unreadable photos and before the folder question,
  // when the run keeps locations and Count (at least 1) of the photos it would copy unchanged
  // tell where they were taken. A host that does not ask keeps them.
  virtual TLocationChoice LocatedCopiesAhead(const QString& DestFolder, int Count) {
    (void)DestFolder;
    (void)Count;
    return lcKeep;
  }
  // At the end of a run that finished or was cancelled, after the progress window is freed:
  // the photos (at least one) published with a fault.
  virtual void PhotosDamaged(const TDamagedPhotos& Photos) = 0;
  // After a run that finished, when Count (at least 1) of the copies the gallery now holds of
  // its photos tell where they were taken, whichever run made them; a host that has nothing to
  // say about it ignores it.
  virtual void CopiesCarryLocation(int Count) { (void)Count; }
  // Once a run has passed its checks and started on its photos, at its end whichever way it
  // ends, an error included (before the error leaves the run), after the progress window is
  // freed and before the index page is opened. Must not raise.
  virtual void RunEnded(const TRunOutcome& Outcome) { (void)Outcome; }
  // The shell's "open" for the finished index page; the result is ignored.
  virtual void OpenDocument(const QString& path) = 0;
};

}  // namespace larkspan
