#include "app/PhotoFiles.h"

#include <QDir>
#include <QFileInfo>

#include "imaging/PictureFile.h"
#include "support/FileLib.h"

namespace larkspan {

bool IsPhotoFileName(const QString& Path) {
  switch (PictureKindOf(Path)) {
    case TPictureKind::pkIcon:
    case TPictureKind::pkMetafile:
    case TPictureKind::pkUnknown:
      return false;
    default:
      return true;
  }
}

QStringList PhotosOfDroppedPaths(const QStringList& Paths) {
  QStringList photos;
  for (const QString& path : Paths) {
    const QFileInfo info(path);
    if (info.isDir()) {
      for (const QString& inside : TFileFolder(path, ffFiles))
        if (IsPhotoFileName(inside)) photos.append(inside);
    } else if (info.isFile() && IsPhotoFileName(path)) {
      photos.append(path);
    }
  }
  return photos;
}

TOpenedPhotos PhotosOfArguments(const QStringList& Arguments, const QString& CurrentFolder) {
  TOpenedPhotos opened;
  for (const QString& argument : Arguments) {
    const QString path = QDir::cleanPath(QDir(CurrentFolder).absoluteFilePath(argument));
    const bool photo = QFileInfo(path).isFile() && IsPhotoFileName(path);
    (photo ? opened.Photos : opened.Refused).append(path);
  }
  return opened;
}

}  // namespace larkspan
