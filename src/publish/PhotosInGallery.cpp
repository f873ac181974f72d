#include "publish/PhotosInGallery.h"

#include "publish/GalleryFiles.h"

#include <sys/stat.h>
#include <QFile>
#include <QList>

namespace larkspan {

namespace {

struct TWrittenFile {
  QString Path;
  dev_t Device = 0;
  ino_t Inode = 0;
};

// Appends Path when a file is there. The name itself counts, not a link's target: a link is
// replaced, and what it points to is never written.
void AddExisting(QList<TWrittenFile>& Files, const QString& Path) {
  struct stat Info {};
  if (lstat(QFile::encodeName(Path).constData(), &Info) == 0)
    Files.append({Path, Info.st_dev, Info.st_ino});
}

// The existing files the run writes in its mode, an own copy left in place aside.
QList<TWrittenFile> FilesWritten(const TGalleryRun& Run) {
  QList<TWrittenFile> Files;
  AddExisting(Files, Run.DestFolder + QLatin1String("/index.html"));
  if (!Run.Settings->SchemeName().isEmpty())
    AddExisting(Files, Run.DestFolder + u'/' + Run.Settings->SchemeName());
  for (int Index = 0; Index < Run.PhotoCount; ++Index) {
    AddExisting(Files, Run.DestFolder + u'/' + PageFileName(Index));
    if (Run.PublishMode != pmOverwritePhotos) AddExisting(Files, ThumbTarget(Run, Index));
    if (Run.PublishMode != pmOverwriteThumbs &&
        !IsOwnGalleryCopy(Run, Run.Settings->PhotoListItem(Index), Index))
      AddExisting(Files, PhotoTarget(Run, Index));
  }
  return Files;
}

}  // namespace

QString PhotoOverwrittenByRun(const TGalleryRun& Run) {
  const QList<TWrittenFile> Written = FilesWritten(Run);
  for (int Index = 0; Index < Run.PhotoCount; ++Index) {
    const QString Photo = Run.Settings->PhotoListItem(Index);
    struct stat Info {};
    if (stat(QFile::encodeName(Photo).constData(), &Info) != 0) continue;
    for (const TWrittenFile& File : Written) {
      if (File.Device == Info.st_dev && File.Inode == Info.st_ino)
        return QStringLiteral(
                   "The photo %1 is also the gallery file %2, which this run would "
                   "overwrite.")
            .arg(Photo, File.Path);
    }
  }
  return {};
}

}  // namespace larkspan
