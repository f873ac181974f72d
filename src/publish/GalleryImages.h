#pragma once

#include "imaging/DecodePlan.h"
#include "publish/GalleryFiles.h"
#include "publish/PublishOptions.h"
#include "support/FileLib.h"

#include <QString>
#include <memory>

namespace larkspan {

// Full paths of photo Index's thumbnail and photo in the gallery.
QString ThumbTarget(const TPublishOptions& Run, int Index);
QString PhotoTarget(const TPublishOptions& Run, int Index);

// The box a photo published as JPEG is fitted into, at the photos' quality: the photo box when
// resized, else one as large as the size limits, so that the photo keeps its size.
TImageBox PhotoJpegBox(const TPublishOptions& Run);

// In pmPublish an image that exists and carries its source's stamp (SourceStamp: the very
// version of the source) is kept; a link in its place never counts.
bool IsImageFresh(const TPublishOptions& Run, const QString& SourceFile, const QString& Target);

// True when Target (not followed when a link) is the very file SourceFile names.
bool IsSourceItself(const QString& SourceFile, const QString& Target);

// What making a photo's images told.
struct TImagesMade {
  bool CarriesLocation = false;  // a copy was made that tells where the photo was taken
  bool Damaged = false;          // an image was decoded from a damaged JPEG (TImageJpeg)
  bool ProfileIgnored = false;   // an image was made without the photo's colour profile
};

// The two images of a photo.
enum class TPhotoImage { piThumb, piPhoto };

// How one image of a photo is made in a run.
enum class TMaking {
  mkNothing,  // kept as it is: not made in the run's mode, fresh, or the source's own copy
  mkJpeg,     // made by the image maker, fitted into Box
  mkCopy,     // the source's bytes, its location removed when the run asks
};

struct TImagePlan {
  TMaking Making = TMaking::mkNothing;
  QString Target;
  TImageBox Box;  // mkJpeg
};

// The one decision of whether an image of the photo SourceFile (of Format, number Index) is made
// and how, for both ways of making it: ahead of the photo's turn, and in its turn. The thumbnail
// is a JPEG in the thumbnail box; the photo a copy when unresized and of a format browsers show
// as its thumbnail shows it (IsPhotoCopied: by its file's transforms too), else a JPEG in
// PhotoJpegBox. Nothing is made in the mode that leaves the
// image alone, over a fresh image (IsImageFresh; a copy also needs its location removed exactly
// when the run removes it), or over a copy kept with its location that already is the source.
// Reads the gallery: asked again in the photo's turn, right before the image is written, an
// image written just before it (a thumbnail in the same folder) counts.
// With frStale an existing image counts as stale whatever its stamp: what the run may write
// over, asked before it starts.
enum class TFreshness { frKept, frStale };
TImagePlan DecideImage(const TPublishOptions& Run, const QString& SourceFile,
                       const TPictureFormat& Format, int Index, TPhotoImage Image,
                       TFreshness Freshness = TFreshness::frKept);

// Whether a run in Mode makes Image of its photos at all (DecideImage's mode rule).
bool IsMadeInMode(TPublishMode Mode, TPhotoImage Image);

// Makes the image now, as Plan says, from SourceFile. The stamp describes the very content the
// image was made from, and goes on with the file.
TImagesMade MakeImageNow(const QString& SourceFile, const TImagePlan& Plan, bool StripLocation);

// A photo copied unchanged, complete in a temporary beside its target.
struct TPhotoCopy {
  std::unique_ptr<TAtomicFile> File;  // stamped and flushed; takes its target's name on Commit
  bool CarriesLocation = false;       // the copy tells where the photo was taken
};

// The unresized photo's copy as mkCopy makes it: the source's bytes, read once a block at
// a time (CopyPhotoData), written as they are or, with StripLocation, without their location
// (which raises when that cannot be done safely; the copy is then marked MarkLocationRemoved).
// A copy kept as it is has its location looked for in the same reading; metadata that cannot
// be read counts as none there. Copying a file onto itself raises "Cannot create file" with
// Target.
TPhotoCopy CopyPhotoToTemporary(const QString& SourceFile, const QString& Target,
                                bool StripLocation);

}  // namespace larkspan
