#pragma once

#include "publish/PublishOptions.h"

#include <QString>
#include <vector>

namespace larkspan {

// True when the photo's file tells where it was taken, its metadata blocks alone read. Like a
// copy, a file whose metadata cannot be read counts as telling nothing, and one another program
// holds is not waited for. Never raises.
bool PhotoCarriesLocation(const QString& Photo);

// True when Run copies Photo unchanged (Copied: IsPhotoCopied) with where it was taken: it keeps
// locations, and the photo's file tells one (PhotoCarriesLocation).
bool CopyCarriesLocation(const TPublishOptions& Run, const QString& Photo, bool Copied);

// The copies the gallery holds after a run of Run that tell where they were taken: those of
// the photos Located marks (CopyCarriesLocation, found before the run) that are there and were
// not made without their location, made by this run or an earlier one.
int LocatedCopiesInGallery(const TPublishOptions& Run, const std::vector<bool>& Located);

}  // namespace larkspan
