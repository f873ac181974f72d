#include "publish/GalleryImages.h"

#include "imaging/ImageMaker.h"
#include "publish/FileTime.h"
#include "support/FileLib.h"

#include <sys/stat.h>
#include <QFile>

namespace larkspan {

namespace {

// A file itself at Path: a link there is never taken for the file it points to.
bool IsPlainFile(const QString& Path) {
  struct stat Info {};
  return lstat(QFile::encodeName(Path).constData(), &Info) == 0 && S_ISREG(Info.st_mode);
}

// The stamp goes on with the file, before it takes its name.
TFinishFile StampedWith(const QByteArray& Created) {
  return [Created](int Handle) {
    if (!Created.isEmpty()) StampHandle(Handle, Created);
  };
}

void SaveResizedImage(const QString& SourceFile, const QString& Target, const TImageBox& Box) {
  QByteArray Jpeg;
  const QByteArray Created =
      ReadSteadily(SourceFile, [&] { Jpeg = MakeImageJpeg(SourceFile, TDecodeSource{}, Box); });
  SaveFileData(Target, Jpeg, StampedWith(Created));
}

// The copy carries the creation time of the very file it was read from.
TFinishCopy StampedCopy(const QString& SourceFile) {
  return [SourceFile](int SourceHandle, int TargetHandle) {
    SourceWasRead(SourceFile);
    QByteArray Created;
    if (ReadCreationTimeOf(SourceHandle, Created)) StampHandle(TargetHandle, Created);
  };
}

}  // namespace

QString ThumbTarget(const TPublishOptions& Run, int Index) {
  return Run.DestFolder + QLatin1String("/thumbs/") + ThumbFileName(Index);
}

QString PhotoTarget(const TPublishOptions& Run, int Index) {
  return Run.DestFolder + QLatin1String("/images/") + PhotoFileName(Run, Index);
}

bool IsImageFresh(const TPublishOptions& Run, const QString& SourceFile, const QString& Target) {
  return Run.PublishMode == pmPublish && IsPlainFile(Target) && SameFileTime(SourceFile, Target);
}

bool IsOwnGalleryCopy(const TPublishOptions& Run, const QString& SourceFile, int Index) {
  return !Run.ResizePhotos && IsSourceItself(SourceFile, PhotoTarget(Run, Index));
}

bool IsSourceItself(const QString& SourceFile, const QString& Target) {
  const std::optional<TFileId> Source = FileIdAt(SourceFile, true);
  return Source && FileIdAt(Target, false) == Source;
}

void MakeThumbnail(const TPublishOptions& Run, const QString& SourceFile, int Index) {
  if (Run.PublishMode == pmOverwritePhotos) return;
  const QString Target = ThumbTarget(Run, Index);
  if (IsImageFresh(Run, SourceFile, Target)) return;
  SaveResizedImage(SourceFile, Target, {Run.ThumbWidth, Run.ThumbHeight, Run.ThumbQuality});
}

void MakePhoto(const TPublishOptions& Run, const QString& SourceFile, int Index) {
  if (Run.PublishMode == pmOverwriteThumbs) return;
  const QString Target = PhotoTarget(Run, Index);
  if (IsImageFresh(Run, SourceFile, Target) || IsOwnGalleryCopy(Run, SourceFile, Index)) return;
  if (Run.ResizePhotos) {
    SaveResizedImage(SourceFile, Target, {Run.PhotoWidth, Run.PhotoHeight, Run.PhotoQuality});
  } else {
    CopyFileData(SourceFile, Target, StampedCopy(SourceFile));
  }
}

std::unique_ptr<TAtomicFile> CopyPhotoToTemporary(const QString& SourceFile,
                                                  const QString& Target) {
  return CopyToTemporary(SourceFile, Target, StampedCopy(SourceFile));
}

}  // namespace larkspan
