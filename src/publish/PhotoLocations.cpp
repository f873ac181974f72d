/*
 * Finds, before the run, which photos would carry their location into an unchanged copy, and
 * afterwards counts those copies the gallery really holds.
 */
#include "publish/PhotoLocations.h"

#include "imaging/LocationData.h"
#include "publish/GalleryFiles.h"
#include "publish/GalleryImages.h"
#include "publish/SourceStamp.h"
#include "support/Error.h"
#include "support/FileLib.h"

#include <QFile>

namespace larkspan {

bool PhotoCarriesLocation(const QString& Photo) {
  try {
    QFile File;
    OpenRegularFile(File, Photo, false);  // before the run: never waits
    return CarriesLocation(File, Photo);
  } catch (const Error&) {
    return false;
  }
}

bool CopyCarriesLocation(const TPublishOptions& Run, const QString& Photo, bool Copied) {
  // Tested last, so the photo is opened only when its copy could keep a location.
  return !Run.StripLocation && Copied && PhotoCarriesLocation(Photo);
}

int LocatedCopiesInGallery(const TPublishOptions& Run, const std::vector<bool>& Located) {
  int Count = 0;
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    // Unchecked index: Located needs an entry for each of Run's photos, in the same order.
    if (!Located[static_cast<size_t>(Index)]) continue;
    const QString Target = PhotoTarget(Run, Index);
    if (FileIdAt(Target, false) && !LocationRemovedFrom(Target)) ++Count;
  }
  return Count;
}

}  // namespace larkspan
