#include "publish/PhotosInGallery.h"

#include "imaging/PictureFormats.h"
#include "publish/GalleryImages.h"
#include "publish/GalleryLayout.h"
#include "support/FileLib.h"

#include <QFile>
#include <QHash>
#include <QPair>
#include <QStringList>
#include <optional>
#include <vector>

namespace larkspan {

namespace {

// The existing files the run writes, by their identity: the first of their paths.
using TWrittenFiles = QHash<TFileId, QString>;

// Adds the file at Path when there is one. The name itself counts, not a link's target: a
// link is replaced, and what it points to is never written.
void AddExisting(TWrittenFiles& Files, const QString& Path) {
  const std::optional<TFileId> Id = FileIdAt(Path, false);
  if (Id && !Files.contains(*Id)) Files.insert(*Id, Path);
}

// The existing files the run may write in its mode, as DecideImage decides each image with
// every existing one taken as stale: a photo that already is its own gallery copy, kept as it
// is, is not written; one whose location is to be removed would be rewritten.
TWrittenFiles FilesWritten(const TPublishOptions& Run) {
  TWrittenFiles Files;
  AddExisting(Files, IndexPagePath(Run.DestFolder));
  if (!Run.SchemeName.isEmpty()) AddExisting(Files, Run.DestFolder + u'/' + Run.SchemeName);
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    AddExisting(Files, GalleryPath(Run.DestFolder, "", PageFileName(Index)));
    const QString& Source = Run.Photos[Index];
    const TPictureFormat& Format = PictureFormatOf(Source);
    for (const TPhotoImage Image : {TPhotoImage::piThumb, TPhotoImage::piPhoto}) {
      const TImagePlan Plan = DecideImage(Run, Source, Format, Index, Image, TFreshness::frStale);
      if (Plan.Making != TMaking::mkNothing) AddExisting(Files, Plan.Target);
    }
  }
  return Files;
}

}  // namespace

QString PhotoOverwrittenByRun(const TPublishOptions& Run) {
  QStringList Paths;
  std::vector<std::optional<TFileId>> Photos;
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    Paths.append(Run.Photos[Index]);
    Photos.push_back(FileIdAt(Paths.back(), true));
  }
  const TWrittenFiles Written = FilesWritten(Run);
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    const std::optional<TFileId>& Photo = Photos[static_cast<size_t>(Index)];
    if (!Photo) continue;
    const auto File = Written.constFind(*Photo);
    if (File != Written.constEnd()) {
      return QStringLiteral(
                 "The photo %1 is also the gallery file %2, which this run would "
                 "overwrite.")
          .arg(Paths[Index], File.value());
    }
  }
  return {};
}

}  // namespace larkspan
