#pragma once

#include "ErrorMessage.h"
#include "publish/GalleryHost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace larkspan::test {

// The window's settings as plain values, starting from the window's defaults, on top of Base:
// IGallerySettings or an interface built on it.
template <class Base>
struct PlainSettings : Base {
  int thumbWidth = 120;
  int thumbHeight = 120;
  int thumbQuality = 70;
  bool resizePhotos = false;
  int photoWidth = 800;
  int photoHeight = 600;
  int photoQuality = 80;
  int thumbColumns = 3;
  QString schemeName;     // empty: no scheme listed
  QStringList photos;     // full paths, in gallery order
  QString programFolder;  // with its trailing "/"; holds the "schemes" folder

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
};

using FakeSettings = PlainSettings<IGallerySettings>;

QByteArray ReadFileBytes(const QString& Path);
void WriteFileBytes(const QString& Path, const QByteArray& Data);

// The names in Folder, hidden ones included, sorted.
QStringList FolderNames(const QString& Folder);

// A program folder at Root with a "schemes" folder holding the given stylesheets (name, text).
QString MakeProgramFolder(const QString& Root, const QList<QPair<QString, QByteArray>>& Schemes);

// A destination folder with its "thumbs" and "images" subfolders, as the run's check makes it.
void MakeGalleryFolders(const QString& DestFolder);

}  // namespace larkspan::test
