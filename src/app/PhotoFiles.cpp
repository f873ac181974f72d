/*
 * Divides paths the user gave into photos and refusals with their reasons. Dropped paths and
 * command-line arguments go through one check of disk and extension, but only a dropped folder is
 * opened for its files; a folder given as an argument is refused.
 */
#include "app/PhotoFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "imaging/PictureFormats.h"
#include "support/FileLib.h"

namespace larkspan {

bool IsPhotoFileName(const QString& Path) {
  return PictureFormatOf(Path).Published();
}

namespace {

QString Refusal(const QString& Path, const char* Reason) {
  return Path + QStringLiteral(": ") + QLatin1String(Reason);
}

// Why Path is no photo file to add, or nullptr when it is one.
const char* ReasonAgainst(const QString& Path) {
  const QFileInfo info(Path);
  // A missing path is neither folder nor file, so without this test first it would be refused as
  // the wrong kind.
  if (!info.exists()) return kNotFound;
  if (info.isDir()) return kAFolder;
  if (!info.isFile() || !IsPhotoFileName(Path)) return kNotAPhotoKind;
  return nullptr;
}

}  // namespace

TOpenedPhotos PhotosOfDroppedPaths(const QStringList& Paths) {
  TOpenedPhotos dropped;
  QSet<QString> seen;  // a folder's files may have been dropped with it
  const auto add = [&](const QString& Photo) {
    // Cleaned paths are compared, so "/p/./a.jpg" after "/p/a.jpg" is dropped, while the list
    // keeps the spelling that came first.
    if (!seen.contains(QDir::cleanPath(Photo))) dropped.Photos.append(Photo);
    seen.insert(QDir::cleanPath(Photo));
  };
  for (const QString& path : Paths) {
    if (QFileInfo(path).isDir()) {
      for (const QString& inside : TFileFolder(path, ffFiles))
        if (IsPhotoFileName(inside)) add(inside);
    } else if (const char* reason = ReasonAgainst(path)) {
      dropped.Refused.append(Refusal(path, reason));
    } else {
      add(path);
    }
  }
  return dropped;
}

TOpenedPhotos PhotosOfArguments(const QStringList& Arguments, const QString& CurrentFolder) {
  TOpenedPhotos opened;
  for (const QString& argument : Arguments) {
    // An absolute argument ignores CurrentFolder; "b/../a.jpg" in "/p" becomes "/p/a.jpg".
    // Repeated arguments stay repeated.
    const QString path = QDir::cleanPath(QDir(CurrentFolder).absoluteFilePath(argument));
    if (const char* reason = ReasonAgainst(path))
      opened.Refused.append(Refusal(path, reason));
    else
      opened.Photos.append(path);
  }
  return opened;
}

QString NotAddedMessage(const QStringList& Refused) {
  if (Refused.isEmpty()) return {};
  return QStringLiteral("These files were not added:\n") + Refused.join(u'\n');
}

}  // namespace larkspan
