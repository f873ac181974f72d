#pragma once

#include "publish/GalleryHost.h"

namespace larkspan {

// Validates, then publishes the gallery of Host's photo list in Mode.
// Errors leave as larkspan::Error; nothing written before is removed.
void PublishGallery(IPublishHost& Host, TPublishMode Mode);

// Validation of the run's photo count and destination; true when the run may go on.
bool CheckDestination(IPublishHost& Host, const TGalleryRun& Run);

}  // namespace larkspan
