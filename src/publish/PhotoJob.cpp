#include "publish/PhotoJob.h"

#include "imaging/JpegOutput.h"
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

bool LiesInside(const QString& SourceFile, const QString& GalleryPath) {
  const QString Canonical = QFileInfo(SourceFile).canonicalFilePath();
  return !GalleryPath.isEmpty() && Canonical.startsWith(GalleryPath + u'/');
}

// Writes what a worker made, when the output still wants it; false leaves the image to be
// made in turn.
bool WriteMadeImage(const TGalleryRun& Run, const TPhotoJob& Job, const QString& Target,
                    TMadeImage& Image) {
  if (!Image.Wanted || IsImageFresh(Run, Job.SourceFile, Target)) return false;
  if (Image.Failure) std::rethrow_exception(Image.Failure);
  const QByteArray& Created = Job.SourceBefore.Created;
  SaveFileData(Target, Image.Jpeg, [&Created](int Handle) {
    if (!Created.isEmpty()) StampHandle(Handle, Created);
  });
  Image.Jpeg.clear();
  return true;
}

// True when the source is still the file it was before its images were made ahead.
bool SourceStayedTheSame(const TPhotoJob& Job) {
  SourceWasRead(Job.SourceFile);
  return SourceStateOf(Job.SourceFile) == Job.SourceBefore;
}

// Every failure is kept, to be raised in the photo's turn.
void MakeAhead(const QString& SourceFile, const TDecodeSource& Source, const TImageBox& Box,
               TMadeImage& Image) {
  try {
    Image.Jpeg = MakeImageJpeg(SourceFile, Source, Box);
  } catch (...) {
    Image.Failure = std::current_exception();
  }
}

std::optional<TImageBox> BoxIfWanted(const TMadeImage& Image, const TImageBox& Box) {
  return Image.Wanted ? std::optional(Box) : std::nullopt;
}

void MakeImages(TPhotoJob& Job, const TRunBeside& RunBeside) {
  const TDecodePlan Plan = ChooseDecodePlan(Job.SourceFile, BoxIfWanted(Job.Thumb, Job.ThumbBox),
                                            BoxIfWanted(Job.Photo, Job.PhotoBox));
  if (Job.Photo.Wanted && Job.Thumb.Wanted) {
    RunBeside([&Job, Source = Plan.Photo] {
      MakeAhead(Job.SourceFile, Source, Job.PhotoBox, Job.Photo);
    });
  } else if (Job.Photo.Wanted) {
    MakeAhead(Job.SourceFile, Plan.Photo, Job.PhotoBox, Job.Photo);
  }
  if (Job.Thumb.Wanted) MakeAhead(Job.SourceFile, Plan.Thumb, Job.ThumbBox, Job.Thumb);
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
  Job.ThumbTarget = ThumbTarget(Run, Index);
  Job.PhotoTarget = PhotoTarget(Run, Index);
  Job.ThumbBox = Settings.Thumb;
  Job.PhotoBox = Settings.Photo;
  if (LiesInside(SourceFile, GalleryPath)) return Job;
  Job.Thumb.Wanted =
      Run.PublishMode != pmOverwritePhotos && !IsImageFresh(Run, SourceFile, Job.ThumbTarget);
  Job.Photo.Wanted = Run.PublishMode != pmOverwriteThumbs && Settings.ResizePhotos &&
                     !IsImageFresh(Run, SourceFile, Job.PhotoTarget);
  return Job;
}

void MakeImagesAhead(TPhotoJob& Job, const TRunBeside& RunBeside) {
  Job.SourceBefore = SourceStateOf(Job.SourceFile);
  MakeImages(Job, RunBeside);
}

void WritePhotoJob(const TGalleryRun& Run, TPhotoJob& Job) {
  if ((Job.Thumb.Wanted || Job.Photo.Wanted) && !SourceStayedTheSame(Job))
    Job.Thumb.Wanted = Job.Photo.Wanted = false;
  if (!WriteMadeImage(Run, Job, Job.ThumbTarget, Job.Thumb))
    MakeThumbnail(Run, Job.SourceFile, Job.Index);
  if (!WriteMadeImage(Run, Job, Job.PhotoTarget, Job.Photo))
    MakePhoto(Run, Job.SourceFile, Job.Index);
}

}  // namespace larkspan
