/*
 * Set-up steps for publishing tests, which throw std::runtime_error when a write or a mkpath
 * fails. The image helpers plan from the source's format and the run's options, then carry the
 * plan out with the run's own StripLocation.
 */
#include "PublishTestHelpers.h"

#include "TestFiles.h"

#include "imaging/PictureFormats.h"
#include "support/Error.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace larkspan::test {

void WriteFileBytes(const QString& Path, const QByteArray& Data) {
  if (!WriteFile(Path, Data)) throw std::runtime_error("cannot write " + Path.toStdString());
}

QStringList FolderNames(const QString& Folder) {
  // QDir::System adds what AllEntries leaves out on Unix, such as pipes and broken links.
  return QDir(Folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void MakeGalleryFolders(const QString& DestFolder) {
  // mkpath makes missing parents and succeeds on folders already there, so DestFolder need not
  // exist and a repeated call does no harm.
  if (!QDir().mkpath(DestFolder + QLatin1String("/thumbs")) ||
      !QDir().mkpath(DestFolder + QLatin1String("/images")))
    throw std::runtime_error("cannot make the gallery folders in " + DestFolder.toStdString());
}

bool MakeThumbnail(const TPublishOptions& Run, const QString& SourceFile, int Index) {
  const TImagePlan Thumb =
      DecideImage(Run, SourceFile, PictureFormatOf(SourceFile), Index, TPhotoImage::piThumb);
  return MakeImageNow(SourceFile, Thumb, Run.StripLocation).Damaged;
}

TImagesMade MakePhoto(const TPublishOptions& Run, const QString& SourceFile, int Index) {
  const TImagePlan Photo =
      DecideImage(Run, SourceFile, PictureFormatOf(SourceFile), Index, TPhotoImage::piPhoto);
  return MakeImageNow(SourceFile, Photo, Run.StripLocation);
}

}  // namespace larkspan::test
