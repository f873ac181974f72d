#include "publish/PhotoJob.h"

#include "imaging/PictureLoader.h"
#include "imaging/JpegEncode.h"
#include "imaging/JpegTranscode.h"
#include "imaging/PictureFile.h"
#include "publish/FileTime.h"
#include "publish/GalleryFiles.h"
#include "support/FileLib.h"

#include <QFileInfo>

namespace larkspan {

namespace {

TImageBox ThumbBoxOf(const TPublishOptions& Options) {
  return {Options.ThumbWidth, Options.ThumbHeight, Options.ThumbQuality};
}

TImageBox PhotoBoxOf(const TPublishOptions& Options) {
  return {Options.PhotoWidth, Options.PhotoHeight, Options.PhotoQuality};
}

bool LiesInside(const QString& SourceFile, const QString& GalleryPath) {
  const QString Canonical = QFileInfo(SourceFile).canonicalFilePath();
  return !GalleryPath.isEmpty() && Canonical.startsWith(GalleryPath + u'/');
}

// Writes what a worker made, when the output still wants it; false leaves the image to be
// made in turn.
bool WriteMadeImage(const TPublishOptions& Run, const TPhotoJob& Job, const QString& Target,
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

void KeepJpeg(const QImage& Bitmap, int Quality, TMadeImage& Image) {
  const TJpegStream Stream = EncodeProgressiveJpeg(Bitmap, Quality);
  Image.Jpeg = QByteArray(reinterpret_cast<const char*>(Stream.Data.get()),
                          static_cast<qsizetype>(Stream.Size));
}

// The image made as a run working one photo at a time makes it, with the same failures.
void MakeFromFile(const QString& SourceFile, const TImageBox& Box, TMadeImage& Image) {
  try {
    QImage Bitmap;
    LoadFittedBitmap(SourceFile, Bitmap, Box.Width, Box.Height, false);
    KeepJpeg(Bitmap, Box.Quality, Image);
  } catch (...) {
    Image.Failure = std::current_exception();
  }
}

// The image made from the file's content, or from a stream made of it that decodes to the
// same pixels. Any failure makes it again from the file, which gives the image, or the
// failure, of a run working one at a time.
void MakeFromStream(const QString& SourceFile, const QByteArray& Stream, const TImageBox& Box,
                    TMadeImage& Image) {
  try {
    QImage Bitmap;
    LoadFittedJpegData(SourceFile, Stream, Bitmap, Box.Width, Box.Height);
    KeepJpeg(Bitmap, Box.Quality, Image);
  } catch (...) {
    MakeFromFile(SourceFile, Box, Image);
  }
}

// One stream per box from a progressive JPEG's coefficients, or none.
std::vector<QByteArray> StreamsForBoth(const TPhotoJob& Job, const QByteArray& Content) {
  if (Content.isEmpty()) return {};
  try {
    return TranscodeForBoxes(Content, {QSize(Job.ThumbBox.Width, Job.ThumbBox.Height),
                                       QSize(Job.PhotoBox.Width, Job.PhotoBox.Height)});
  } catch (...) {
    return {};  // the file itself tells what is wrong with it, when each image is made
  }
}

// The file's content when it is a JPEG, else empty; the file itself tells what is wrong
// with it when its images are made.
QByteArray JpegContent(const QString& SourceFile) {
  if (PictureKindOf(SourceFile) != TPictureKind::pkJpeg) return {};
  try {
    return ReadJpegContent(SourceFile);
  } catch (...) {
    return {};
  }
}

// One image alone: a thumbnail small enough is made from a progressive file's DC scans, any
// other JPEG image from the content already read.
void MakeOneAhead(const QString& SourceFile, const QByteArray& Content, const TImageBox& Box,
                  TMadeImage& Image) {
  QByteArray Stream;
  if (!Content.isEmpty()) {
    try {
      Stream = DcScansForBox(Content, QSize(Box.Width, Box.Height));
    } catch (...) {
      Stream.clear();  // the file itself tells what is wrong with it
    }
  }
  if (!Stream.isEmpty())
    MakeFromStream(SourceFile, Stream, Box, Image);
  else if (!Content.isEmpty())
    MakeFromStream(SourceFile, Content, Box, Image);
  else
    MakeFromFile(SourceFile, Box, Image);
}

void MakeBothAhead(TPhotoJob& Job, const TRunBeside& RunBeside) {
  const QByteArray Content = JpegContent(Job.SourceFile);
  if (DcScansMayServe(Content, QSize(Job.ThumbBox.Width, Job.ThumbBox.Height))) {
    // The thumbnail needs the DC scans alone, a fraction of the work; the photo then decodes
    // fastest straight from the file's content, with no stream written in between.
    RunBeside([&Job, Content] { MakeOneAhead(Job.SourceFile, Content, Job.ThumbBox, Job.Thumb); });
    MakeFromStream(Job.SourceFile, Content, Job.PhotoBox, Job.Photo);
    return;
  }
  const std::vector<QByteArray> Streams = StreamsForBoth(Job, Content);
  if (Streams.empty()) {
    RunBeside([&Job] { MakeFromFile(Job.SourceFile, Job.PhotoBox, Job.Photo); });
    MakeFromFile(Job.SourceFile, Job.ThumbBox, Job.Thumb);
    return;
  }
  RunBeside([&Job, Stream = Streams[1]] {
    MakeFromStream(Job.SourceFile, Stream, Job.PhotoBox, Job.Photo);
  });
  MakeFromStream(Job.SourceFile, Streams[0], Job.ThumbBox, Job.Thumb);
}

}  // namespace

TPhotoSettings CapturePhotoSettings(const TPublishOptions& Options) {
  return {ThumbBoxOf(Options), Options.ResizePhotos, PhotoBoxOf(Options)};
}

TPhotoJob PlanPhotoJob(const TPublishOptions& Run, const TPhotoSettings& Settings, int Index,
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
  if (Job.Thumb.Wanted && Job.Photo.Wanted) {
    MakeBothAhead(Job, RunBeside);
  } else if (Job.Thumb.Wanted) {
    MakeOneAhead(Job.SourceFile, JpegContent(Job.SourceFile), Job.ThumbBox, Job.Thumb);
  } else if (Job.Photo.Wanted) {
    MakeOneAhead(Job.SourceFile, JpegContent(Job.SourceFile), Job.PhotoBox, Job.Photo);
  }
}

void WritePhotoJob(const TPublishOptions& Run, TPhotoJob& Job) {
  if ((Job.Thumb.Wanted || Job.Photo.Wanted) && !SourceStayedTheSame(Job))
    Job.Thumb.Wanted = Job.Photo.Wanted = false;
  if (!WriteMadeImage(Run, Job, Job.ThumbTarget, Job.Thumb))
    MakeThumbnail(Run, Job.SourceFile, Job.Index);
  if (!WriteMadeImage(Run, Job, Job.PhotoTarget, Job.Photo))
    MakePhoto(Run, Job.SourceFile, Job.Index);
}

}  // namespace larkspan
