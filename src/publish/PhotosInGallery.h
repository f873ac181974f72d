#pragma once

#include "publish/PublishOptions.h"

#include <QString>

namespace larkspan {

// The refusal of a run that would overwrite one of its own photos before reading it: the
// first listed photo that is the same file (device and inode, so a hard link too) as a
// gallery file the run writes in its mode, named with that file. Empty when there is none. A
// photo copied as it is (its location kept) that already is its own gallery copy is left in
// place and passes.
QString PhotoOverwrittenByRun(const TPublishOptions& Run);

}  // namespace larkspan
