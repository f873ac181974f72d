/*
 * Stands in for the publish window in tests. The host and the progress object it creates append a
 * text for each recorded call to one shared list, and answer from fields a test sets beforehand.
 * Publish hands PublishGallery a copy of the host's options together with the host itself, so the
 * run's calls come back here. The other helpers lay out fixture photos and read folders back for
 * comparison.
 */
#include "RunHelpers.h"

#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace larkspan::runtest {

// Keeps a reference to its host and writes to it even from the destructor, so the host must
// outlive it.
class RecordingProgress : public IProgress {
 public:
  explicit RecordingProgress(RecordingHost& host) : host_(host) {}
  ~RecordingProgress() override { host_.events << QStringLiteral("progress freed"); }

  void SetCaption(const QString& caption) override {
    host_.events << QStringLiteral("caption: ") + caption;
  }
  void SetText(const QString& text) override { host_.events << QStringLiteral("text: ") + text; }
  void Show() override { host_.events << QStringLiteral("show"); }
  void SetPercent(double percent) override {
    host_.events << QStringLiteral("percent: %1").arg(percent);
  }
  bool Cancelled() override {
    ++host_.polls_;
    // The hook runs before the answer is worked out, so it can still change cancelAtPoll for this
    // very poll. With cancelAtPoll at 3, polls 1 and 2 answer false, poll 3 and later ones true.
    if (host_.atPoll) host_.atPoll(host_.polls_);
    const bool cancelled = host_.cancelAtPoll > 0 && host_.polls_ >= host_.cancelAtPoll;
    host_.events << QStringLiteral("poll: ") +
                        (cancelled ? QStringLiteral("true") : QStringLiteral("false"));
    return cancelled;
  }

 private:
  RecordingHost& host_;
};

void RecordingHost::ShowWrongSetting(TSettingField field) {
  events << (field == sfPhotoList ? QStringLiteral("wrong: photo list")
                                  : QStringLiteral("wrong: destination"));
}

TModalResult RecordingHost::MsgDialog(const QString& text, TMsgDlgType type) {
  // Only a confirmation gets the test's answer; other dialogs are just acknowledged.
  if (type == mtConfirmation) {
    events << QStringLiteral("confirm: ") + text;
    return answer;
  }
  events << QStringLiteral("info: ") + text;
  return mrOk;
}

std::unique_ptr<IProgress> RecordingHost::CreateProgress() {
  events << QStringLiteral("progress");
  return std::make_unique<RecordingProgress>(*this);
}

void RecordingHost::OpenDocument(const QString& path) {
  events << QStringLiteral("open: ") + path;
}

TLocationChoice RecordingHost::LocatedCopiesAhead(const QString& dest, int count) {
  events << QStringLiteral("located ahead: %1: %2").arg(dest).arg(count);
  return locationChoice;
}

void RecordingHost::CopiesCarryLocation(int count) {
  events << QStringLiteral("located copies: %1").arg(count);
}

bool RecordingHost::LeaveOutUnreadable(const TUnreadablePhotos& photos, bool skip) {
  for (const TUnreadablePhoto& photo : photos)
    events << QStringLiteral("unreadable: %1: %2").arg(photo.Path, photo.Reason);
  // Recorded even when the list is empty, after the photos' own lines.
  events << QStringLiteral("skip: ") + (skip ? QStringLiteral("true") : QStringLiteral("false"));
  return skip;
}

void RecordingHost::PhotosDamaged(const TDamagedPhotos& photos) {
  for (const QString& photo : photos.Damaged) events << QStringLiteral("damaged: ") + photo;
  for (const QString& photo : photos.ProfileIgnored)
    events << QStringLiteral("profile ignored: ") + photo;
}

QStringList RecordingHost::EventsStartingWith(const QString& prefix) const {
  QStringList result;
  for (const QString& event : events) {
    if (event.startsWith(prefix)) result << event;
  }
  return result;
}

TPublishOptions OptionsIn(const RecordingHost& Host, TPublishMode Mode) {
  // Works on a copy, so the host's own options keep their mode between runs.
  TPublishOptions Options = Host.options;
  Options.PublishMode = Mode;
  return Options;
}

TPublishResult Publish(RecordingHost& Host, TPublishMode Mode) {
  return PublishGallery(OptionsIn(Host, Mode), Host);
}

QStringList SmallPhotoNames() {
  return {QStringLiteral("FreshFlower.jpg"), QStringLiteral("GreenMeadow.jpg"),
          QStringLiteral("Aqua.jpg"), QStringLiteral("YellowFlower.jpg")};
}

QStringList CopyFixturePhotos(const QString& Folder, const QStringList& Names) {
  if (!QDir().mkpath(Folder)) qFatal("cannot make %s", qPrintable(Folder));
  QStringList copies;
  for (const QString& name : Names) {
    const QString source = QStringLiteral(LARKSPAN_FIXTURES_DIR "/photos/") + name;
    const QString target = Folder + u'/' + name;
    // QFile::copy does not overwrite, so a name given twice, or already in Folder, ends the whole
    // test process here.
    if (!QFile::copy(source, target)) qFatal("cannot copy the fixture %s", qPrintable(source));
    copies << target;
  }
  return copies;
}

QStringList Entries(const QString& Folder) {
  QStringList All;
  QDirIterator It(Folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) All << It.next();
  // QDirIterator promises no order; sorting lets two listings be compared directly.
  All.sort();
  return All;
}

QMap<QString, QByteArray> FolderContents(const QString& Folder) {
  QMap<QString, QByteArray> contents;
  const QDir root(Folder);
  QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // Relative keys let galleries in different places compare equal. Only files are listed, so an
    // empty subfolder leaves no trace.
    contents.insert(root.relativeFilePath(path), test::FileBytes(path));
  }
  return contents;
}

}  // namespace larkspan::runtest
