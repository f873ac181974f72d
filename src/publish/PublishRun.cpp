#include "publish/PublishRun.h"

#include "imaging/PictureFile.h"
#include "publish/GalleryFiles.h"
#include "publish/GalleryImages.h"
#include "publish/GalleryLayout.h"
#include "publish/GalleryPages.h"
#include "publish/ParallelWork.h"
#include "publish/PhotoJob.h"
#include "publish/PhotoLocations.h"
#include "publish/PhotosInGallery.h"
#include "publish/StaleTemporaries.h"
#include "support/Error.h"
#include "support/StopToken.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace larkspan {

namespace {

// Blank as the validation sees it: nothing but characters of code 32 or less.
bool IsBlank(const QString& Text) {
  for (const QChar c : Text) {
    if (c.unicode() > 32) return false;
  }
  return true;
}

bool FolderExists(const QString& Path) {
  return QFileInfo(Path).isDir();
}

bool Refuse(IPublishHost& Host, const QString& Text) {
  Host.MsgDialog(Text, mtInformation);
  return false;
}

bool RefuseSetting(IPublishHost& Host, TSettingField Field, const QString& Text) {
  Host.ShowWrongSetting(Field);
  return Refuse(Host, Text);
}

// Asks before creating a missing destination; false when declined or creation failed.
bool CreateDestination(IPublishHost& Host, const QString& DestFolder) {
  // Named: a folder typed by hand may not be the one the user meant.
  if (Host.MsgDialog(
          QStringLiteral("The destination folder %1 does not exist. Create?").arg(DestFolder),
          mtConfirmation) != mrYes) {
    return false;
  }
  QDir().mkpath(DestFolder);
  if (!FolderExists(DestFolder)) {
    return Refuse(Host, QStringLiteral("Unable to create the destination folder."));
  }
  return true;
}

// Percentage after photo Index: from Index, not Index + 1, so 100 is never reported.
double PercentAfter(int Index, int PhotoCount) {
  return static_cast<double>(static_cast<qint64>(Index) * 100 / PhotoCount);
}

// Photos planned ahead of the one being written, per worker: enough that a worker set free
// always finds work. What they may take is bounded by the run's memory budget.
constexpr int kPhotosAheadPerWorker = 4;

// The canonical path of the gallery folder, to tell sources that lie inside it.
QString GalleryPath(const TPublishOptions& Run) {
  return QFileInfo(Run.DestFolder).canonicalFilePath();
}

// The photos' images, made on Workers threads ahead of their turn and handed over in list
// order. Workers read only what the run planned for them and give no file its name: they copy
// unresized photos only into hidden temporaries, and each photo's files are written, or renamed, by
// the run's thread in its turn, so what appears on disk, and when, is what a run working one photo
// at a time gives.
class TPhotoMaker {
 public:
  // LacksEnd: per photo, a JPEG cut short before its end marker (CheckPictureHeader).
  TPhotoMaker(const TPublishOptions& Run, std::vector<bool> LacksEnd, const TStopToken& Stop)
      : Run_(Run),
        Stop_(Stop),
        LacksEnd_(std::move(LacksEnd)),
        Gallery_(GalleryPath(Run)),
        Jobs_(static_cast<size_t>(Run.PhotoCount())),
        Work_(
            Run.PhotoCount(), Run.Jobs, Run.Jobs * kPhotosAheadPerWorker,
            [this](int Index) { return Start(Index); }, Run.MakingMemoryBudget) {}

  // Waits for photo Index, letting the progress window's events through meanwhile, then
  // writes its thumbnail and photo.
  void Write(int Index, IProgress& Progress) {
    Work_.WaitFor(Index, [&Progress] { Progress.ProcessEvents(); });
    // Nothing of the photo is written yet: a stop gives it up whole (its copy made ahead goes).
    if (StopRequested()) throw TStopped();
    TPhotoJob Job = std::move(Jobs_[static_cast<size_t>(Index)]);
    // Once begun, its files are all written: a stop signal is heard after it.
    const TStopScope Finishing(Stop_, /*HearSignals=*/false);
    // Every failure of a photo's images, made ahead or now, leaves the run here, naming the
    // photo: "JPEG error #53" alone would not say which of thousands of photos it was.
    try {
      const TImageFiles Before = ImageFilesOf(Job);
      const TImagesMade Made = WritePhotoJob(Run_, Job);
      // A copy does not decode the photo: its end marker tells that it was cut short.
      if (Made.Damaged || LacksEnd_[static_cast<size_t>(Index)]) Damaged_.Damaged << Job.SourceFile;
      if (Made.ProfileIgnored) Damaged_.ProfileIgnored << Job.SourceFile;
      // Every image is written as a new file: one that took its target's name was made.
      if (ImageFilesOf(Job) != Before) ++MadeCount_;
    } catch (...) {
      // A copy given up for a stop is no failure of the photo: the run ends as cancelled.
      if (StopRequested()) throw TStopped();
      throw CurrentPhotoError(Job.SourceFile);
    }
  }

  // After the last photo or a cancel: the photos still being made are waited for with the
  // progress window answering, and nothing more is started.
  void Finish(IProgress& Progress) {
    Work_.Stop([&Progress] { Progress.ProcessEvents(); });
    Jobs_.clear();  // copies made ahead of photos never written: their temporaries go
  }

  // The photos written so far that were published with a fault.
  const TDamagedPhotos& Damaged() const { return Damaged_; }

  // The photos written so far for which an image was made.
  int MadeCount() const { return MadeCount_; }

 private:
  using TImageFiles = std::pair<std::optional<TFileId>, std::optional<TFileId>>;
  static TImageFiles ImageFilesOf(const TPhotoJob& Job) {
    return {FileIdAt(Job.ThumbPlan.Target, false), FileIdAt(Job.PhotoPlan.Target, false)};
  }

  TOrderedWork::TItem Start(int Index) {
    TPhotoJob& Job = Jobs_[static_cast<size_t>(Index)];
    Job = PlanPhotoJob(Run_, Index, Run_.Photos[Index], Gallery_);
    const bool Decodes = Job.Thumb.Wanted || Job.Photo.Wanted;
    if (!Decodes && !Job.CopyWanted) return {};
    // The workers answer to the run's stop as its own thread does.
    TOrderedWork::TPart Make = [this, &Job, Index] {
      const TStopScope Scope(Stop_);
      MakeImagesAhead(Job, [this, Index](TOrderedWork::TPart Part) {
        Work_.AddPart(Index, [this, Part = std::move(Part)] {
          const TStopScope Scope(Stop_);
          Part();
        });
      });
    };
    // A copy holds its file in memory while it is made (and Exiv2's copies of it while its
    // location is looked for or removed); its bytes then wait on the disk.
    const qint64 Memory =
        (Decodes ? EstimatedLoadingMemory(Job.SourceFile) : 0) +
        (Job.CopyWanted ? kCopyMemoryPerByte * QFileInfo(Job.SourceFile).size() : 0);
    return {{std::move(Make)}, WeightOf(Job.SourceFile), Memory};
  }

  // The work of a photo grows with its file: twice the log of its size orders them well
  // enough, and tells apart files of one size from those twice as large.
  static int WeightOf(const QString& SourceFile) {
    const double Size = static_cast<double>(std::max<qint64>(QFileInfo(SourceFile).size(), 0));
    return static_cast<int>(2.0 * std::log2(Size + 1.0));
  }

  // Exiv2 holds the file read into memory and the file it writes beside our own bytes.
  static constexpr qint64 kCopyMemoryPerByte = 4;

  const TPublishOptions& Run_;
  const TStopToken& Stop_;
  const std::vector<bool> LacksEnd_;
  int MadeCount_ = 0;
  TDamagedPhotos Damaged_;
  const QString Gallery_;
  std::vector<TPhotoJob> Jobs_;
  TOrderedWork Work_;  // last: its workers stop before the jobs they fill go away
};

// What the header check before a run found, per photo left in its list.
struct TPhotoChecks {
  std::vector<bool> LacksEnd;  // a JPEG cut short (CheckPictureHeader)
  std::vector<bool> Located;   // copied with where it was taken (CopyCarriesLocation)
};

// Steps of the run while the progress window is shown; true when a cancel was asked for.
// The window is freed on every way out, an error included, before the caller goes on.
// LacksEnd tells which photos are JPEG files cut short; Damaged, the photos written that were
// published with a fault; Outcome, how far the run got, kept up to date photo
// by photo so that an error leaves it true.
bool PublishWithProgress(IPublishHost& Host, const TPublishOptions& Run,
                         const std::vector<bool>& LacksEnd, const TStopToken& Stop,
                         TDamagedPhotos& Damaged, TRunOutcome& Outcome) {
  const std::unique_ptr<IProgress> Progress = Host.CreateProgress();
  Progress->SetCaption(QStringLiteral("Publishing..."));
  Progress->SetText(QStringLiteral("The photos is being published. Please wait..."));
  Progress->Show();
  RemoveStaleTemporaries(Run);  // left by a run that was killed while writing
  MakeIndexPage(Run);
  TPhotoMaker Maker(Run, LacksEnd, Stop);
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    try {
      Maker.Write(Index, *Progress);
    } catch (const TStopped&) {
      break;  // photo Index given up for a stop signal: nothing of it was written
    }
    MakePhotoPage(Run, Index);
    Outcome.Written = Index + 1;
    Outcome.Made = Maker.MadeCount();
    Outcome.Damaged = static_cast<int>(Maker.Damaged().Damaged.size());
    Progress->SetPercent(PercentAfter(Index, Run.PhotoCount()));
    if (Progress->Cancelled()) break;
  }
  Maker.Finish(*Progress);
  Damaged = Maker.Damaged();
  // The flag stays set once asked for, so this also reports a cancel seen in the loop.
  return Progress->Cancelled() || StopRequested();
}

// The destination's text, before anything on disk is looked at: a photo list and a full path.
bool CheckDestinationText(IPublishHost& Host, const TPublishOptions& Run) {
  if (Run.PhotoCount() == 0) {
    return RefuseSetting(Host, sfPhotoList, QStringLiteral("Photos files are not selected."));
  }
  if (IsBlank(Run.DestFolder)) {
    return RefuseSetting(Host, sfDestFolder,
                         QStringLiteral("The destination folder is not selected."));
  }
  if (!IsFullPath(Run.DestFolder)) {
    return RefuseSetting(Host, sfDestFolder,
                         QStringLiteral("The destination folder is invalid.\r\n"
                                        "Please specify the full path to destination folder."));
  }
  // The hosts take only a listed scheme; this holds whoever set it, since the scheme is copied
  // into the gallery under its own name.
  if (!IsSchemeName(Run.SchemeName)) {
    return Refuse(Host, FormatMessage("The colour scheme %s is not a file name of the schemes "
                                      "folder.",
                                      {Run.SchemeName}));
  }
  return true;
}

// Every photo's header, read before anything is written, with whether its file asks for a
// transform (which decides whether it is copied: Run.Transformed) and where it was taken when its
// copy would keep it. Photos that cannot be read go to the host at once; when it lets the run go
// on without them they leave Run's list. Checks then tells about each photo left. A stop signal
// or the host's cancel ends the check between photos (a photo's own loops end at a stop too).
enum THeaderCheck { hcGo, hcUnreadable, hcStopped };
THeaderCheck CheckPhotoHeaders(IPublishHost& Host, TPublishOptions& Run, TPhotoChecks& Checks) {
  TUnreadablePhotos Unreadable;
  QStringList Readable;
  Checks = {};
  std::vector<bool> Transformed;
  for (const QString& Photo : std::as_const(Run.Photos)) {
    if (StopRequested() || Host.CancelledDuringCheck()) return hcStopped;
    try {
      const TPictureHeader Header = CheckPictureHeader(Photo);
      Checks.LacksEnd.push_back(Header.LacksJpegEnd);
      Checks.Located.push_back(CopyCarriesLocation(
          Run, Photo, IsPhotoCopied(Run, PictureFormatOf(Photo), Header.Transformed)));
      Transformed.push_back(Header.Transformed);
      Readable << Photo;
    } catch (...) {
      // A photo's check given up for a stop tells nothing about the photo.
      if (StopRequested()) return hcStopped;
      Unreadable.append({Photo, CurrentPhotoError(Photo).text()});
    }
  }
  Run.Transformed = std::move(Transformed);
  if (Unreadable.isEmpty()) return hcGo;
  if (!Host.LeaveOutUnreadable(Unreadable, Run.SkipUnreadable)) return hcUnreadable;
  Run.Photos = Readable;
  return hcGo;
}

// Asks the host about the copies that would tell where their photos were taken; a run that
// makes no copies asks nothing. False: nothing is to be written.
bool CheckLocatedCopies(IPublishHost& Host, TPublishOptions& Run,
                        const std::vector<bool>& Located) {
  if (!IsMadeInMode(Run.PublishMode, TPhotoImage::piPhoto)) return true;
  const int Count = static_cast<int>(std::count(Located.begin(), Located.end(), true));
  if (Count == 0) return true;
  switch (Host.LocatedCopiesAhead(Run.DestFolder, Count)) {
    case lcKeep:
      return true;
    case lcRemove:
      Run.StripLocation = true;
      return true;
    case lcCancel:
      break;
  }
  return false;
}

}  // namespace

bool CheckDestination(IPublishHost& Host, const TPublishOptions& Run, TGalleryLock& Lock) {
  if (!CheckDestinationText(Host, Run)) return false;
  if (!FolderExists(Run.DestFolder) && !CreateDestination(Host, Run.DestFolder)) return false;
  Lock.Take(Run.DestFolder);
  // A failure here shows up as an error at the first image written into the folder.
  QDir().mkpath(GalleryPath(Run.DestFolder, kThumbsFolder));
  QDir().mkpath(GalleryPath(Run.DestFolder, kImagesFolder));
  return true;
}

bool CheckDestination(IPublishHost& Host, const TPublishOptions& Run) {
  TGalleryLock Lock;
  return CheckDestination(Host, Run, Lock);
}

TPublishResult PublishGallery(const TPublishOptions& Given, IPublishHost& Host) {
  // What the run's checks, copies and waits answer to besides the stop signals.
  TStopToken Stop;
  const TStopScope StopScope(Stop);
  if (!CheckDestinationText(Host, Given)) return prRefused;
  TPublishOptions Run = Given;
  TPhotoChecks Checks;
  switch (CheckPhotoHeaders(Host, Run, Checks)) {
    case hcGo:
      break;
    case hcUnreadable:
      return prUnreadable;
    case hcStopped:
      return prCancelled;
  }
  if (!CheckLocatedCopies(Host, Run, Checks.Located)) return prRefused;
  TGalleryLock Lock;  // held to the end of the run, whichever way it ends
  if (!CheckDestination(Host, Run, Lock)) return prRefused;
  // A photo that the run would overwrite before reading it would be lost.
  if (const QString Clash = PhotoOverwrittenByRun(Run); !Clash.isEmpty()) {
    Refuse(Host, Clash);
    return prRefused;
  }
  TDamagedPhotos Damaged;
  TRunOutcome Outcome;
  Outcome.Run = Run;
  bool Cancelled = false;
  try {
    Cancelled = PublishWithProgress(Host, Run, Checks.LacksEnd, Stop, Damaged, Outcome);
  } catch (...) {
    Outcome.End = TRunOutcome::reFailed;
    Host.RunEnded(Outcome);
    throw;
  }
  if (!Damaged.isEmpty()) Host.PhotosDamaged(Damaged);
  Outcome.End = Cancelled ? TRunOutcome::reCancelled : TRunOutcome::reFinished;
  Host.RunEnded(Outcome);
  if (Cancelled) return prCancelled;
  // The gallery's copies, not only this run's: a fresh copy shows its place as much as a new one.
  if (const int Located = LocatedCopiesInGallery(Run, Checks.Located); Located > 0)
    Host.CopiesCarryLocation(Located);
  Host.OpenDocument(IndexPagePath(Run.DestFolder));
  return prPublished;
}

}  // namespace larkspan
