#include "publish/PhotoJob.h"

#include "imaging/ImageMaker.h"
#include "publish/FileTime.h"
#include "publish/GalleryImages.h"
#include "support/Error.h"
#include "support/FileLib.h"

#include <sys/statvfs.h>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <new>

namespace larkspan {

namespace {

TImageBox ThumbBoxOf(const TPublishOptions& Options) {
  return {Options.ThumbWidth, Options.ThumbHeight, Options.ThumbQuality};
}

bool LiesInside(const QString& SourceFile, const QString& GalleryPath) {
  const QString Canonical = QFileInfo(SourceFile).canonicalFilePath();
  return !GalleryPath.isEmpty() && Canonical.startsWith(GalleryPath + u'/');
}

using TFreshTest = bool (*)(const TPublishOptions&, const QString&, const QString&);

// Writes what a worker made, when the output still wants it (is not Fresh); false leaves the
// image to be made in turn.
bool WriteMadeImage(const TPublishOptions& Run, const TPhotoJob& Job, const QString& Target,
                    TFreshTest Fresh, TMadeImage& Image) {
  if (!Image.Wanted || Fresh(Run, Job.SourceFile, Target)) return false;
  if (Image.Failure) std::rethrow_exception(Image.Failure);
  const QByteArray& Stamp = Job.SourceBefore.Stamp;
  SaveFileData(Target, Image.Jpeg, [&Stamp](int Handle) {
    if (!Stamp.isEmpty()) StampHandle(Handle, Stamp);
  });
  Image.Jpeg.clear();
  return true;
}

// Gives the copy made ahead its target's name, when the target still wants it; false leaves
// the photo to be made in turn. A copy not renamed is removed here.
bool RenameMadeCopy(const TPublishOptions& Run, TPhotoJob& Job) {
  const THeldCopy Copy = std::move(Job.Copy);
  if (!Copy || IsPhotoFresh(Run, Job.SourceFile, Job.PhotoTarget) ||
      IsSourceItself(Job.SourceFile, Job.PhotoTarget))
    return false;
  Copy->Commit();
  return true;
}

// True when the source is still the file it was before its images were made ahead.
bool SourceStayedTheSame(const TPhotoJob& Job) {
  SourceWasRead(Job.SourceFile);
  return SourceStateOf(Job.SourceFile) == Job.SourceBefore;
}

bool AnythingMadeAhead(const TPhotoJob& Job) {
  return Job.Thumb.Wanted || Job.Photo.Wanted || Job.CopyWanted;
}

// Every failure is kept, to be raised in the photo's turn.
void MakeAhead(const QString& SourceFile, const TDecodeSource& Source, const TImageBox& Box,
               TMadeImage& Image) {
  try {
    TImageJpeg Made = MakeImage(SourceFile, Source, Box);
    Image.Jpeg = std::move(Made.Data);
    Image.Damaged = Made.Damaged;
  } catch (...) {
    Image.Failure = std::current_exception();
  }
}

// True while the disk holding Target keeps kCopyAheadReserve free beside a copy of Size bytes:
// nearer full, photos are copied in their turn, one at a time, so that a disk that fills stops
// the run where a run making every image in its turn stops.
bool RoomToCopyAhead(const QString& Target, qint64 Size) {
  struct statvfs Disk {};
  const QString Folder = QFileInfo(Target).path();
  if (statvfs(QFile::encodeName(Folder).constData(), &Disk) != 0) return false;
  const auto Free = static_cast<qint64>(Disk.f_bavail) * static_cast<qint64>(Disk.f_frsize);
  return Free - Size >= kCopyAheadReserve;
}

// The temporaries that wait for their turn, in every run of the process.
std::atomic<int> CopiesAhead{0};

// One place among the kMaxCopiesAhead, or none; given back when the temporary goes.
bool TakeCopyPlace() {
  int Taken = CopiesAhead.load();
  while (Taken < kMaxCopiesAhead) {
    if (CopiesAhead.compare_exchange_weak(Taken, Taken + 1)) return true;
  }
  return false;
}

void CopyAhead(TPhotoJob& Job) {
  if (!RoomToCopyAhead(Job.PhotoTarget, QFileInfo(Job.SourceFile).size()) || !TakeCopyPlace())
    return;
  TPhotoCopy Copy;
  try {
    Copy = CopyPhotoToTemporary(Job.SourceFile, Job.PhotoTarget, Job.StripLocation);
  } catch (const Error&) {
    // Made again in its turn, which raises what a run copying it then meets.
  } catch (const std::bad_alloc&) {
    // As well: the copy in its turn needs no more than this one.
  }
  if (Copy.File) {
    Job.Copy = THeldCopy(Copy.File.release());
    Job.CopyCarriesLocation = Copy.CarriesLocation;
  } else {
    --CopiesAhead;
  }
}

std::optional<TImageBox> BoxIfWanted(const TMadeImage& Image, const TImageBox& Box) {
  return Image.Wanted ? std::optional(Box) : std::nullopt;
}

void MakeImages(TPhotoJob& Job, const TRunBeside& RunBeside) {
  const TDecodePlan Plan =
      ChooseDecodePlan(Job.SourceFile, *Job.Format, BoxIfWanted(Job.Thumb, Job.ThumbBox),
                       BoxIfWanted(Job.Photo, Job.PhotoBox));
  const std::function<void()> MakeThumb = [&Job, Source = Plan.Thumb] {
    MakeAhead(Job.SourceFile, Source, Job.ThumbBox, Job.Thumb);
  };
  const std::function<void()> MakePhoto = [&Job, Source = Plan.Photo] {
    MakeAhead(Job.SourceFile, Source, Job.PhotoBox, Job.Photo);
  };
  if (Job.Thumb.Wanted && Job.Photo.Wanted) {
    // The lighter image goes beside and this worker starts the heavier at once: a thumbnail
    // from the DC scans is a fraction of the photo's work, any other is not.
    const bool ThumbIsLight = Plan.Thumb.Kind == TDecodeSource::dsDcScans;
    RunBeside(ThumbIsLight ? MakeThumb : MakePhoto);
    (ThumbIsLight ? MakePhoto : MakeThumb)();
  } else if (Job.Thumb.Wanted) {
    MakeThumb();
  } else if (Job.Photo.Wanted) {
    MakePhoto();
  }
}

}  // namespace

void TGiveBackCopyPlace::operator()(TAtomicFile* Copy) const {
  delete Copy;
  --CopiesAhead;
}

TPhotoSettings CapturePhotoSettings(const TPublishOptions& Options) {
  return {ThumbBoxOf(Options), Options.ResizePhotos, PhotoJpegBox(Options), Options.StripLocation};
}

TPhotoJob PlanPhotoJob(const TPublishOptions& Run, const TPhotoSettings& Settings, int Index,
                       const QString& SourceFile, const QString& GalleryPath) {
  TPhotoJob Job;
  Job.Index = Index;
  Job.SourceFile = SourceFile;
  Job.Format = &PictureFormatOf(SourceFile);
  Job.ThumbTarget = ThumbTarget(Run, Index);
  Job.PhotoTarget = PhotoTarget(Run, Index);
  Job.ThumbBox = Settings.Thumb;
  Job.PhotoBox = Settings.Photo;
  Job.Thumb.Wanted =
      Run.PublishMode != pmOverwritePhotos && !IsImageFresh(Run, SourceFile, Job.ThumbTarget);
  Job.StripLocation = Settings.StripLocation;
  const bool PhotoWanted =
      Run.PublishMode != pmOverwriteThumbs && !IsPhotoFresh(Run, SourceFile, Job.PhotoTarget);
  const bool Copied = IsPhotoCopied(Run, *Job.Format);
  Job.Photo.Wanted = PhotoWanted && !Copied;
  Job.CopyWanted = PhotoWanted && Copied && !IsSourceItself(SourceFile, Job.PhotoTarget);
  // Asked last: resolving the source's path costs more than all the rest when nothing is
  // wanted, as in a re-run over unchanged photos.
  if ((Job.Thumb.Wanted || Job.Photo.Wanted || Job.CopyWanted) &&
      LiesInside(SourceFile, GalleryPath))
    Job.Thumb.Wanted = Job.Photo.Wanted = Job.CopyWanted = false;
  return Job;
}

void MakeImagesAhead(TPhotoJob& Job, const TRunBeside& RunBeside) {
  Job.SourceBefore = SourceStateOf(Job.SourceFile);
  if (Job.CopyWanted && Job.Thumb.Wanted)
    RunBeside([&Job] { CopyAhead(Job); });
  else if (Job.CopyWanted)
    CopyAhead(Job);
  MakeImages(Job, RunBeside);
}

TImagesMade WritePhotoJob(const TPublishOptions& Run, TPhotoJob& Job) {
  if (AnythingMadeAhead(Job) && !SourceStayedTheSame(Job)) {
    Job.Thumb.Wanted = Job.Photo.Wanted = false;
    Job.Copy.reset();
  }
  bool ThumbDamaged = false;
  if (WriteMadeImage(Run, Job, Job.ThumbTarget, IsImageFresh, Job.Thumb))
    ThumbDamaged = Job.Thumb.Damaged;
  else
    ThumbDamaged = MakeThumbnail(Run, Job.SourceFile, Job.Index);
  if (WriteMadeImage(Run, Job, Job.PhotoTarget, IsPhotoFresh, Job.Photo))
    return {false, ThumbDamaged || Job.Photo.Damaged};
  if (RenameMadeCopy(Run, Job)) return {Job.CopyCarriesLocation, ThumbDamaged};
  TImagesMade Made = MakePhoto(Run, Job.SourceFile, Job.Index);
  Made.Damaged = Made.Damaged || ThumbDamaged;
  return Made;
}

}  // namespace larkspan
