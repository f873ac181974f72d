#pragma once

#include "publish/GalleryHost.h"
#include "publish/GalleryLock.h"

namespace larkspan {

// How a run ended, for callers that report it (the window ignores it).
enum TPublishResult {
  prPublished,   // every photo done; the index page was handed to the host to open
  prRefused,     // validation failed, or the location or folder question was declined;
                 // nothing written
  prCancelled,   // a cancel was asked for; the photo under way was completed
  prUnreadable,  // photos whose headers cannot be read were not left out; nothing written
};

// Validates, then publishes the gallery of Run's photo list, asking Host what only the user can
// answer. Once the destination's text passes, and before the folder question or anything
// written, every photo's header is checked (CheckPictureHeader); those that fail go to
// Host.LeaveOutUnreadable all at once; then, when the run keeps locations, the copies it would
// make that tell where their photos were taken go to Host.LocatedCopiesAhead. Photos published as
// far as they could be read (a damaged JPEG), or without their colour profile, go to
// Host.PhotosDamaged after the progress window is freed. A run that would overwrite one of its
// photos before reading it (PhotoOverwrittenByRun) is refused. The gallery is held (TGalleryLock)
// from the moment its folder exists to the end of the run; a gallery held by another run raises
// "The gallery %s is being published by another run." before anything is written. Errors leave as
// larkspan::Error; nothing written before is removed.
TPublishResult PublishGallery(const TPublishOptions& Run, IPublishHost& Host);

// Validation of the run's photo count and destination; true when the run may go on.
// Creates a missing destination when the host consents, takes it into Lock as soon as the
// folder exists (raising when another run holds it), then creates its "thumbs" and "images".
bool CheckDestination(IPublishHost& Host, const TPublishOptions& Run, TGalleryLock& Lock);
// The same for steps taken one by one: the gallery is given back when the check ends.
bool CheckDestination(IPublishHost& Host, const TPublishOptions& Run);

}  // namespace larkspan
