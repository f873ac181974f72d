#pragma once

#include "PublishTestHelpers.h"
#include "publish/GalleryHost.h"
#include "publish/PublishRun.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace larkspan::runtest {

// A host that records, in order, every call the run makes on it and on its progress window,
// with the options of the runs Publish starts.
class RecordingHost : public IPublishHost {
 public:
  TPublishOptions options;  // the window's defaults until a test sets them

  TModalResult answer = mrYes;              // the answer to the folder question
  TLocationChoice locationChoice = lcKeep;  // the answer to the location question
  int cancelAtPoll = 0;  // 0: never; n: Cancelled() is true from the n-th poll on
  // Called with the poll's number (from 1) at each Cancelled(), before it answers: what a test
  // changes on disk while the run goes on.
  std::function<void(int)> atPoll;

  // "wrong: photo list", "wrong: destination", "info: TEXT", "confirm: TEXT", "progress",
  // "caption: TEXT", "text: TEXT", "show", "percent: N", "poll: true|false", "progress freed",
  // "open: PATH", "located ahead: DEST: N", "located copies: N", "unreadable: PATH: REASON" (one
  // per photo, then "skip: true|false"), "damaged: PATH" then "profile ignored: PATH" (one per
  // photo).
  QStringList events;

  void ShowWrongSetting(TSettingField field) override;
  TModalResult MsgDialog(const QString& text, TMsgDlgType type) override;
  std::unique_ptr<IProgress> CreateProgress() override;
  void OpenDocument(const QString& path) override;
  TLocationChoice LocatedCopiesAhead(const QString& dest, int count) override;
  void CopiesCarryLocation(int count) override;
  // Goes on without them as the run's settings say.
  bool LeaveOutUnreadable(const TUnreadablePhotos& photos, bool skip) override;
  void PhotosDamaged(const TDamagedPhotos& photos) override;

  // Forgets the events and polls of an earlier run.
  void ClearRecord() {
    events.clear();
    polls_ = 0;
  }

  // The events that start with Prefix, in order.
  QStringList EventsStartingWith(const QString& prefix) const;

 private:
  int polls_ = 0;
  friend class RecordingProgress;
};

// Publishes Host's options in Mode, Host answering.
TPublishResult Publish(RecordingHost& Host, TPublishMode Mode);

// Host's options with Mode, as the run in Mode takes them.
TPublishOptions OptionsIn(const RecordingHost& Host, TPublishMode Mode);

// The smaller fixture photos, whose thumbnails and photos are quick to make.
QStringList SmallPhotoNames();

// Copies the named fixture photos into Folder; returns their new full paths, in order.
QStringList CopyFixturePhotos(const QString& Folder, const QStringList& Names);

// Every file under Folder by its path relative to Folder, with its bytes.
QMap<QString, QByteArray> FolderContents(const QString& Folder);

// Every entry under Folder, hidden ones too, sorted: a refused run can be shown to have
// created nothing.
QStringList Entries(const QString& Folder);

}  // namespace larkspan::runtest
