#pragma once

#include "publish/GalleryHost.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace larkspan::runtest {

// A host with the window's defaults as plain values that records, in order, every call the
// run makes on it and on its progress window.
class RecordingHost : public IPublishHost {
 public:
  int thumbWidth = 120;
  int thumbHeight = 120;
  int thumbQuality = 70;
  bool resizePhotos = false;
  int photoWidth = 800;
  int photoHeight = 600;
  int photoQuality = 80;
  int thumbColumns = 3;
  QString schemeName;
  QStringList photos;
  QString programFolder;
  QString destFolder;

  TModalResult answer = mrYes;  // the answer to the folder question
  int cancelAtPoll = 0;         // 0: never; n: Cancelled() is true from the n-th poll on

  // "page N", "focus", "info: TEXT", "confirm: TEXT", "progress", "caption: TEXT",
  // "text: TEXT", "show", "percent: N", "poll: true|false", "progress freed", "open: PATH".
  QStringList events;

  int ThumbWidth() const override { return thumbWidth; }
  int ThumbHeight() const override { return thumbHeight; }
  int ThumbQuality() const override { return thumbQuality; }
  bool ResizePhotos() const override { return resizePhotos; }
  int PhotoWidth() const override { return photoWidth; }
  int PhotoHeight() const override { return photoHeight; }
  int PhotoQuality() const override { return photoQuality; }
  int ThumbColumns() const override { return thumbColumns; }
  QString SchemeName() const override { return schemeName; }
  int PhotoListCount() const override { return static_cast<int>(photos.size()); }
  QString PhotoListItem(int index) const override { return photos.at(index); }
  QString ProgramFolder() const override { return programFolder; }

  QString DestFolderText() const override { return destFolder; }
  void SetActivePage(int index) override;
  void FocusDestFolder() override;
  TModalResult MsgDialog(const QString& text, TMsgDlgType type) override;
  std::unique_ptr<IProgress> CreateProgress() override;
  void OpenDocument(const QString& path) override;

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

// The smaller fixture photos, whose thumbnails and photos are quick to make.
QStringList SmallPhotoNames();

// Copies the named fixture photos into Folder; returns their new full paths, in order.
QStringList CopyFixturePhotos(const QString& Folder, const QStringList& Names);

// A program folder under Root whose "schemes" folder holds the given stylesheets.
QString MakeSchemesFolder(const QString& Root, const QMap<QString, QByteArray>& Schemes);

// Every file under Folder by its path relative to Folder, with its bytes.
QMap<QString, QByteArray> FolderContents(const QString& Folder);

QByteArray FileBytes(const QString& Path);

}  // namespace larkspan::runtest
