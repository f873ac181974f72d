#pragma once

#include "publish/GalleryFiles.h"
#include "publish/PublishOptions.h"
#include "support/FileLib.h"

#include <QString>
#include <memory>

namespace larkspan {

// Full paths of photo Index's thumbnail and photo in the gallery.
QString ThumbTarget(const TPublishOptions& Run, int Index);
QString PhotoTarget(const TPublishOptions& Run, int Index);

// In pmPublish an image that exists and carries its source's creation time is kept; a link in
// its place never counts.
bool IsImageFresh(const TPublishOptions& Run, const QString& SourceFile, const QString& Target);

// True when the photo is copied unchanged and its source already is its gallery copy: that
// file is left in place and counts as made.
bool IsOwnGalleryCopy(const TPublishOptions& Run, const QString& SourceFile, int Index);

// True when Target (not followed when a link) is the very file SourceFile names.
bool IsSourceItself(const QString& SourceFile, const QString& Target);

// Make photo Index's thumbnail and photo as the run's mode and the freshness stamp say. The
// stamp describes the very content each image was made from, and goes on with the file.
void MakeThumbnail(const TPublishOptions& Run, const QString& SourceFile, int Index);
void MakePhoto(const TPublishOptions& Run, const QString& SourceFile, int Index);

// The unresized photo's copy as MakePhoto makes it, stamped and flushed, in a temporary beside
// Target that takes its name when committed (CopyToTemporary).
std::unique_ptr<TAtomicFile> CopyPhotoToTemporary(const QString& SourceFile, const QString& Target);

}  // namespace larkspan
