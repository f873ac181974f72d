#pragma once

// Every gallery file is written under a temporary name beside it and renamed over its target
// only when complete (TAtomicFile: a hidden name of our marker and six letters or digits). A
// run killed while writing can leave such a file behind; the next run removes them before it
// writes. Nothing else in the gallery is ever deleted.

#include "publish/PublishOptions.h"

#include <QString>

namespace larkspan {

// Removes the writer's temporaries (IsWriterTemporaryName) from the gallery folder, "thumbs"
// and "images": plain files only, never a link or a folder, and never one that a writer still
// holds (another run writing into the same gallery). A file that cannot be removed stays;
// nothing is reported.
void RemoveStaleTemporaries(const TPublishOptions& Run);

}  // namespace larkspan
