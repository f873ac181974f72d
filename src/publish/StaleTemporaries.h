#pragma once

// Every gallery file is written under a temporary name beside it and renamed over its target
// only when complete (QSaveFile: the target's name, a dot and six letters; on file systems with
// unnamed temporary files the name exists only for the moment of the rename). A run killed
// while writing can leave such a file behind; the next run removes them before it writes.

#include "publish/GalleryHost.h"

#include <QString>

namespace larkspan {

// True when Name is the temporary of a file the gallery writes into folder Folder of the
// gallery ("" for the gallery folder itself, "thumbs" or "images"). SchemeNames are the files
// of the schemes folder, whose copies the gallery folder holds.
bool IsGalleryTemporary(const QString& Folder, const QString& Name, const QStringList& SchemeNames);

// Removes the gallery temporaries of the gallery folder, "thumbs" and "images", sparing every
// file the run is about to write. A file that cannot be removed stays; nothing is reported.
void RemoveStaleTemporaries(const TGalleryRun& Run);

}  // namespace larkspan
