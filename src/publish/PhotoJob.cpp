#include "publish/PhotoJob.h"

#include "imaging/ImageUtils.h"
#include "imaging/JpegEncode.h"
#include "publish/FileTime.h"
#include "publish/GalleryFiles.h"
#include "support/FileLib.h"

#include <QFileInfo>

namespace larkspan {

namespace {

TImageBox ThumbBoxOf(const IGallerySettings& Settings) {
  return {Settings.ThumbWidth(), Settings.ThumbHeight(), Settings.ThumbQuality()};
}

TImageBox PhotoBoxOf(const IGallerySettings& Settings) {
  return {Settings.PhotoWidth(), Settings.PhotoHeight(), Settings.PhotoQuality()};
}

// The freshness rule of the gallery images: in pmPublish an output that exists and carries
// its source's creation time is kept.
bool IsFresh(const TGalleryRun& Run, const QString& SourceFile, const QString& Target) {
  return Run.PublishMode == pmPublish && QFileInfo(Target).isFile() &&
         SameFileTime(SourceFile, Target);
}

bool LiesInside(const QString& SourceFile, const QString& GalleryPath) {
  const QString Canonical = QFileInfo(SourceFile).canonicalFilePath();
  return !GalleryPath.isEmpty() && Canonical.startsWith(GalleryPath + u'/');
}

// Writes what a worker made, when the output still wants it; false leaves the image to be
// made in turn.
bool WriteMadeImage(const TGalleryRun& Run, const QString& SourceFile, const QString& Target,
                    TMadeImage& Image) {
  if (!Image.Wanted || IsFresh(Run, SourceFile, Target)) return false;
  if (Image.Failure) std::rethrow_exception(Image.Failure);
  SaveFileData(Target, Image.Jpeg);
  CopyFileTime(SourceFile, Target);
  Image.Jpeg.clear();
  return true;
}

}  // namespace

TPhotoSettings CapturePhotoSettings(const IGallerySettings& Settings) {
  return {ThumbBoxOf(Settings), Settings.ResizePhotos(), PhotoBoxOf(Settings)};
}

TPhotoJob PlanPhotoJob(const TGalleryRun& Run, const TPhotoSettings& Settings, int Index,
                       const QString& SourceFile, const QString& GalleryPath) {
  TPhotoJob Job;
  Job.Index = Index;
  Job.SourceFile = SourceFile;
  Job.ThumbTarget = Run.DestFolder + QLatin1String("/thumbs/") + ThumbFileName(Index);
  Job.PhotoTarget = Run.DestFolder + QLatin1String("/images/") + PhotoFileName(Run, Index);
  Job.ThumbBox = Settings.Thumb;
  Job.PhotoBox = Settings.Photo;
  if (LiesInside(SourceFile, GalleryPath)) return Job;
  Job.Thumb.Wanted =
      Run.PublishMode != pmOverwritePhotos && !IsFresh(Run, SourceFile, Job.ThumbTarget);
  Job.Photo.Wanted = Run.PublishMode != pmOverwriteThumbs && Settings.ResizePhotos &&
                     !IsFresh(Run, SourceFile, Job.PhotoTarget);
  return Job;
}

void MakeImageAhead(const QString& SourceFile, const TImageBox& Box, TMadeImage& Image) {
  try {
    QImage Bitmap;
    LoadFittedBitmap(SourceFile, Bitmap, Box.Width, Box.Height, false);
    const TJpegStream Stream = EncodeProgressiveJpeg(Bitmap, Box.Quality);
    Image.Jpeg = QByteArray(reinterpret_cast<const char*>(Stream.Data.get()),
                            static_cast<qsizetype>(Stream.Size));
  } catch (...) {
    Image.Failure = std::current_exception();
  }
}

void WritePhotoJob(const TGalleryRun& Run, TPhotoJob& Job) {
  if (!WriteMadeImage(Run, Job.SourceFile, Job.ThumbTarget, Job.Thumb))
    MakeThumbnail(Run, Job.SourceFile, Job.Index);
  if (!WriteMadeImage(Run, Job.SourceFile, Job.PhotoTarget, Job.Photo))
    MakePhoto(Run, Job.SourceFile, Job.Index);
}

}  // namespace larkspan
