#include "publish/PhotosInGallery.h"

#include "publish/GalleryFiles.h"

#include <sys/stat.h>
#include <QFile>
#include <QHash>
#include <QPair>

namespace larkspan {

namespace {

// A file by its device and inode, whatever its names.
using TFileId = QPair<quint64, quint64>;

TFileId IdOf(const struct stat& Info) {
  return {static_cast<quint64>(Info.st_dev), static_cast<quint64>(Info.st_ino)};
}

// The existing files the run writes, by their identity: the first of their paths.
using TWrittenFiles = QHash<TFileId, QString>;

// Adds Path when a file is there. The name itself counts, not a link's target: a link is
// replaced, and what it points to is never written.
void AddExisting(TWrittenFiles& Files, const QString& Path) {
  struct stat Info {};
  if (lstat(QFile::encodeName(Path).constData(), &Info) == 0 && !Files.contains(IdOf(Info)))
    Files.insert(IdOf(Info), Path);
}

// The existing files the run writes in its mode, an own copy left in place aside.
TWrittenFiles FilesWritten(const TPublishOptions& Run) {
  TWrittenFiles Files;
  AddExisting(Files, Run.DestFolder + QLatin1String("/index.html"));
  if (!Run.SchemeName.isEmpty()) AddExisting(Files, Run.DestFolder + u'/' + Run.SchemeName);
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    AddExisting(Files, Run.DestFolder + u'/' + PageFileName(Index));
    if (Run.PublishMode != pmOverwritePhotos) AddExisting(Files, ThumbTarget(Run, Index));
    if (Run.PublishMode != pmOverwriteThumbs && !IsOwnGalleryCopy(Run, Run.Photos[Index], Index))
      AddExisting(Files, PhotoTarget(Run, Index));
  }
  return Files;
}

}  // namespace

QString PhotoOverwrittenByRun(const TPublishOptions& Run) {
  const TWrittenFiles Written = FilesWritten(Run);
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    const QString Photo = Run.Photos[Index];
    struct stat Info {};
    if (stat(QFile::encodeName(Photo).constData(), &Info) != 0) continue;
    const auto File = Written.constFind(IdOf(Info));
    if (File != Written.constEnd()) {
      return QStringLiteral(
                 "The photo %1 is also the gallery file %2, which this run would "
                 "overwrite.")
          .arg(Photo, File.value());
    }
  }
  return {};
}

}  // namespace larkspan
