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

// IsImageFresh for photo targets: a photo copied unchanged is fresh only when it was made with
// its location removed exactly when the run removes it.
bool IsPhotoFresh(const TPublishOptions& Run, const QString& SourceFile, const QString& Target);

// True when the photo is copied as it is (its location kept) and its source already is its
// gallery copy: that file is left in place and counts as made.
bool IsOwnGalleryCopy(const TPublishOptions& Run, const QString& SourceFile, int Index);

// True when Target (not followed when a link) is the very file SourceFile names.
bool IsSourceItself(const QString& SourceFile, const QString& Target);

// What making a photo's images told.
struct TImagesMade {
  bool CarriesLocation = false;  // a copy was made that tells where the photo was taken
  bool Damaged = false;          // an image was decoded from a damaged JPEG (TImageJpeg)
};

// Make photo Index's thumbnail and photo as the run's mode and the freshness stamp say. The
// stamp describes the very content each image was made from, and goes on with the file.
// MakeThumbnail returns true when it decoded a damaged JPEG.
bool MakeThumbnail(const TPublishOptions& Run, const QString& SourceFile, int Index);
TImagesMade MakePhoto(const TPublishOptions& Run, const QString& SourceFile, int Index);

// A photo copied unchanged, complete in a temporary beside its target.
struct TPhotoCopy {
  std::unique_ptr<TAtomicFile> File;  // stamped and flushed; takes its target's name on Commit
  bool CarriesLocation = false;       // the copy tells where the photo was taken
};

// The unresized photo's copy as MakePhoto makes it: the source's bytes, read once a block at
// a time (CopyPhotoData), written as they are or, with StripLocation, without their location
// (which raises when that cannot be done safely; the copy is then marked MarkLocationRemoved).
// A copy kept as it is has its location looked for in the same reading; metadata that cannot
// be read counts as none there. Copying a file onto itself raises "Cannot create file" with
// Target.
TPhotoCopy CopyPhotoToTemporary(const QString& SourceFile, const QString& Target,
                                bool StripLocation);

}  // namespace larkspan
