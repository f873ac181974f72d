#pragma once

#include "imaging/DecodePlan.h"
#include "publish/GalleryImages.h"
#include "publish/PublishOptions.h"
#include "publish/SourceStamp.h"
#include "support/FileLib.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

namespace larkspan {

// One image of a photo, made in memory ahead of its turn.
struct TMadeImage {
  bool Wanted = false;          // to be made ahead: the plan's image is a JPEG
  QByteArray Jpeg;              // the whole file, once made
  bool Damaged = false;         // made from a damaged JPEG (TImageJpeg::Damaged)
  bool ProfileIgnored = false;  // made without the photo's colour profile
  std::exception_ptr Failure;
};

// A temporary made ahead, holding one of the kMaxCopiesAhead places until it goes.
struct TGiveBackCopyPlace {
  void operator()(TAtomicFile* Copy) const;
};
using THeldCopy = std::unique_ptr<TAtomicFile, TGiveBackCopyPlace>;

// One photo of the run: what its worker makes in memory, and how it is written in turn.
struct TPhotoJob {
  int Index = 0;
  QString SourceFile;
  const TPictureFormat* Format = nullptr;  // its row of the format table, looked up once
  // What DecideImage said when the photo was planned.
  TImagePlan ThumbPlan;
  TImagePlan PhotoPlan;
  TMadeImage Thumb;
  TMadeImage Photo;  // only a photo published as JPEG
  // A photo published unresized: copied ahead into a temporary beside its target (stamped and
  // flushed) that takes the target's name in its turn, or null for a copy made then.
  bool CopyWanted = false;
  bool StripLocation = false;
  THeldCopy Copy;
  bool CopyCarriesLocation = false;  // Copy tells where the photo was taken
  // The source before anything of it was read: unchanged when the images are written, it is
  // what they were made from, and its stamp is theirs.
  TSourceState SourceBefore;
};

// On the run's thread: decides the photo's images (DecideImage) and which of them to make
// ahead: all of them, unless the source lies inside the gallery, whose path GalleryPath is
// (canonical): the photos before it may rewrite it, so it is made only in its turn.
TPhotoJob PlanPhotoJob(const TPublishOptions& Run, int Index, const QString& SourceFile,
                       const QString& GalleryPath);

// On a worker: makes the photo's wanted images in memory (MakeImageJpeg, decoded as
// ChooseDecodePlan says) and its wanted copy in a temporary.
// - Both images wanted: the photo goes to RunBeside, to be made beside the thumbnail; so does
//   a copy beside an image.
// - Never throws: an image's failure is kept and raised in the photo's turn, so errors come in
//   list order.
// - A copy that fails is dropped (its temporary removed) and made again in its turn, so the
//   error raised is the one a run copying in turn meets.
// - A copy is made ahead only while the disk keeps kCopyAheadReserve free beside it and fewer
//   than kMaxCopiesAhead temporaries wait (each holds two descriptors); else in its turn, so a
//   filling disk stops the run where a run copying in turn stops.
using TRunBeside = std::function<void(std::function<void()>)>;
void MakeImagesAhead(TPhotoJob& Job, const TRunBeside& RunBeside);
inline constexpr qint64 kCopyAheadReserve = qint64{64} << 20;
inline constexpr int kMaxCopiesAhead = 32;

// On the run's thread, in list order: writes the photo's thumbnail and photo exactly as
// making them then would. Each image is decided again (DecideImage) right before it is written,
// so failures are raised in the order the images are written; what the decision wants and was
// not made ahead is made now (MakeImageNow), as is what was made from a source that has changed
// since (replaced while it was read). A copy made ahead takes its target's name now; one no
// longer wanted is removed.
// Tells whether the photo's copy made in this run tells where the photo was taken, and whether
// an image written was made from a damaged JPEG or without the photo's colour profile.
TImagesMade WritePhotoJob(const TPublishOptions& Run, TPhotoJob& Job);

}  // namespace larkspan
