#include "imaging/JpegOutput.h"
#include "publish/FileTime.h"
#include "publish/GalleryFiles.h"
#include "support/FileLib.h"

#include <QFileInfo>

namespace larkspan {

namespace {

std::uint8_t JpegQuality(int Value) {
  return static_cast<std::uint8_t>(Value);
}

}  // namespace

QString ThumbTarget(const TGalleryRun& Run, int Index) {
  return Run.DestFolder + QLatin1String("/thumbs/") + ThumbFileName(Index);
}

QString PhotoTarget(const TGalleryRun& Run, int Index) {
  return Run.DestFolder + QLatin1String("/images/") + PhotoFileName(Run, Index);
}

bool IsImageFresh(const TGalleryRun& Run, const QString& SourceFile, const QString& Target) {
  return Run.PublishMode == pmPublish && QFileInfo(Target).isFile() &&
         SameFileTime(SourceFile, Target);
}

void MakeThumbnail(const TGalleryRun& Run, const QString& SourceFile, int Index) {
  if (Run.PublishMode == pmOverwritePhotos) return;
  const QString Target = ThumbTarget(Run, Index);
  if (IsImageFresh(Run, SourceFile, Target)) return;
  const IGallerySettings& Settings = *Run.Settings;
  SaveResizedJpeg(SourceFile, Target, Settings.ThumbWidth(), Settings.ThumbHeight(),
                  JpegQuality(Settings.ThumbQuality()));
  CopyFileTime(SourceFile, Target);
}

void MakePhoto(const TGalleryRun& Run, const QString& SourceFile, int Index) {
  if (Run.PublishMode == pmOverwriteThumbs) return;
  const QString Target = PhotoTarget(Run, Index);
  if (IsImageFresh(Run, SourceFile, Target)) return;
  const IGallerySettings& Settings = *Run.Settings;
  if (Settings.ResizePhotos()) {
    SaveResizedJpeg(SourceFile, Target, Settings.PhotoWidth(), Settings.PhotoHeight(),
                    JpegQuality(Settings.PhotoQuality()));
  } else {
    CopyFileData(SourceFile, Target);
  }
  CopyFileTime(SourceFile, Target);
}

}  // namespace larkspan
