#include "publish/PhotosInGallery.h"

#include "publish/GalleryImages.h"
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
void AddExisting(TWrittenFiles& Files, const QString& Path, const std::optional<TFileId>& Id) {
  if (Id && !Files.contains(*Id)) Files.insert(*Id, Path);
}

void AddExisting(TWrittenFiles& Files, const QString& Path) {
  AddExisting(Files, Path, FileIdAt(Path, false));
}

// The existing files the run writes in its mode, given the photos' own files. A photo copied
// as it is that already is its own gallery copy is left in place, so it is not written; one
// whose location is to be removed would be rewritten.
TWrittenFiles FilesWritten(const TPublishOptions& Run,
                           const std::vector<std::optional<TFileId>>& Photos) {
  TWrittenFiles Files;
  AddExisting(Files, Run.DestFolder + QLatin1String("/index.html"));
  if (!Run.SchemeName.isEmpty()) AddExisting(Files, Run.DestFolder + u'/' + Run.SchemeName);
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    AddExisting(Files, Run.DestFolder + u'/' + PageFileName(Index));
    if (Run.PublishMode != pmOverwritePhotos) AddExisting(Files, ThumbTarget(Run, Index));
    if (Run.PublishMode == pmOverwriteThumbs) continue;
    const QString Target = PhotoTarget(Run, Index);
    const std::optional<TFileId> Id = FileIdAt(Target, false);
    const std::optional<TFileId>& Photo = Photos[static_cast<size_t>(Index)];
    const bool OwnCopy =
        IsPhotoCopied(Run, Index) && !Run.StripLocation && Id && Photo && *Id == *Photo;
    if (!OwnCopy) AddExisting(Files, Target, Id);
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
  const TWrittenFiles Written = FilesWritten(Run, Photos);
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
