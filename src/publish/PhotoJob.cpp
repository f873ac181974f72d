#include "publish/PhotoJob.h"

#include "imaging/ImageMaker.h"
#include "imaging/PictureFormats.h"
#include "publish/GalleryImages.h"
#include "publish/SourceStamp.h"
#include "support/Error.h"
#include "support/FileLib.h"
#include "support/StopToken.h"

#include <sys/statvfs.h>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <new>

namespace larkspan {

namespace {

bool LiesInside(const QString& SourceFile, const QString& GalleryPath) {
  const QString Canonical = QFileInfo(SourceFile).canonicalFilePath();
  return !GalleryPath.isEmpty() && Canonical.startsWith(GalleryPath + u'/');
}

// Writes what a worker made for the photo's image: a JPEG made ahead when Plan still wants
// one, its failure raised now.
bool WriteMadeImage(const TPhotoJob& Job, const TImagePlan& Plan, TMadeImage& Image) {
  if (!Image.Wanted || Plan.Making != TMaking::mkJpeg) return false;
  if (Image.Failure) std::rethrow_exception(Image.Failure);
  const QByteArray& Stamp = Job.SourceBefore.Stamp;
  SaveFileData(Plan.Target, Image.Jpeg, [&Stamp](int Handle) {
    if (!Stamp.isEmpty()) StampHandle(Handle, Stamp);
  });
  Image.Jpeg.clear();
  return true;
}

// The image as Plan wants it: written from what was made ahead, or made now.
TImagesMade WriteImage(TPhotoJob& Job, const TImagePlan& Plan, TMadeImage& Image) {
  if (WriteMadeImage(Job, Plan, Image)) return {false, Image.Damaged, Image.ProfileIgnored};
  return MakeImageNow(Job.SourceFile, Plan, Job.StripLocation);
}

// The photo as Plan wants it. A copy made ahead takes its target's name, unless the target has
// become the source itself, which only a copy made now tells; any other copy is removed here.
TImagesMade WritePhoto(TPhotoJob& Job, const TImagePlan& Plan) {
  if (const THeldCopy Copy = std::move(Job.Copy);
      Copy && Plan.Making == TMaking::mkCopy && !IsSourceItself(Job.SourceFile, Plan.Target)) {
    Copy->Commit();
    return {Job.CopyCarriesLocation, false};
  }
  return WriteImage(Job, Plan, Job.Photo);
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
    Image.ProfileIgnored = Made.ProfileIgnored;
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
  if (!RoomToCopyAhead(Job.PhotoPlan.Target, QFileInfo(Job.SourceFile).size()) || !TakeCopyPlace())
    return;
  TPhotoCopy Copy;
  try {
    Copy = CopyPhotoToTemporary(Job.SourceFile, Job.PhotoPlan.Target, Job.StripLocation);
  } catch (const TStopped&) {
    throw;  // the run ends before the photo's turn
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

std::optional<TImageBox> BoxIfWanted(const TMadeImage& Image, const TImagePlan& Plan) {
  return Image.Wanted ? std::optional(Plan.Box) : std::nullopt;
}

void MakeImages(TPhotoJob& Job, const TRunBeside& RunBeside) {
  const TDecodePlan Plan =
      ChooseDecodePlan(Job.SourceFile, *Job.Format, BoxIfWanted(Job.Thumb, Job.ThumbPlan),
                       BoxIfWanted(Job.Photo, Job.PhotoPlan));
  const std::function<void()> MakeThumb = [&Job, Source = Plan.Thumb] {
    MakeAhead(Job.SourceFile, Source, Job.ThumbPlan.Box, Job.Thumb);
  };
  const std::function<void()> MakePhoto = [&Job, Source = Plan.Photo] {
    MakeAhead(Job.SourceFile, Source, Job.PhotoPlan.Box, Job.Photo);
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

TPhotoJob PlanPhotoJob(const TPublishOptions& Run, int Index, const QString& SourceFile,
                       const QString& GalleryPath) {
  TPhotoJob Job;
  Job.Index = Index;
  Job.SourceFile = SourceFile;
  Job.Format = &PictureFormatOf(SourceFile);
  Job.StripLocation = Run.StripLocation;
  Job.ThumbPlan = DecideImage(Run, SourceFile, *Job.Format, Index, TPhotoImage::piThumb);
  Job.PhotoPlan = DecideImage(Run, SourceFile, *Job.Format, Index, TPhotoImage::piPhoto);
  Job.Thumb.Wanted = Job.ThumbPlan.Making == TMaking::mkJpeg;
  Job.Photo.Wanted = Job.PhotoPlan.Making == TMaking::mkJpeg;
  Job.CopyWanted = Job.PhotoPlan.Making == TMaking::mkCopy;
  // Asked last: resolving the source's path costs more than all the rest when nothing is
  // wanted, as in a re-run over unchanged photos.
  if (AnythingMadeAhead(Job) && LiesInside(SourceFile, GalleryPath))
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
  const TImagePlan Thumb =
      DecideImage(Run, Job.SourceFile, *Job.Format, Job.Index, TPhotoImage::piThumb);
  const TImagesMade ThumbMade = WriteImage(Job, Thumb, Job.Thumb);
  const TImagePlan Photo =
      DecideImage(Run, Job.SourceFile, *Job.Format, Job.Index, TPhotoImage::piPhoto);
  TImagesMade Made = WritePhoto(Job, Photo);
  Made.Damaged = Made.Damaged || ThumbMade.Damaged;
  Made.ProfileIgnored = Made.ProfileIgnored || ThumbMade.ProfileIgnored;
  return Made;
}

}  // namespace larkspan
