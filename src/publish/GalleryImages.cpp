#include "publish/GalleryImages.h"

#include "imaging/ImageMaker.h"
#include "imaging/LocationData.h"
#include "imaging/PictureFormats.h"
#include "imaging/base/PictureLimits.h"
#include "publish/GalleryLayout.h"
#include "publish/SourceStamp.h"
#include "support/Error.h"
#include "support/FileLib.h"

#include <sys/stat.h>
#include <QFile>
#include <memory>

namespace larkspan {

namespace {

// A file itself at Path: a link there is never taken for the file it points to.
bool IsPlainFile(const QString& Path) {
  struct stat Info {};
  return lstat(QFile::encodeName(Path).constData(), &Info) == 0 && S_ISREG(Info.st_mode);
}

// The stamp goes on with the file, before it takes its name.
TFinishFile StampedWith(const QByteArray& Stamp) {
  return [Stamp](int Handle) {
    if (!Stamp.isEmpty()) StampHandle(Handle, Stamp);
  };
}

TImagesMade SaveResizedImage(const QString& SourceFile, const QString& Target,
                             const TImageBox& Box) {
  TImageJpeg Jpeg;
  const QByteArray Stamp =
      ReadSteadily(SourceFile, [&] { Jpeg = MakeImage(SourceFile, TDecodeSource{}, Box); });
  SaveFileData(Target, Jpeg.Data, StampedWith(Stamp));
  return {false, Jpeg.Damaged, Jpeg.ProfileIgnored};
}

QString InImagesFolder(const TPublishOptions& Run, const QString& Name) {
  return GalleryPath(Run.DestFolder, kImagesFolder, Name);
}

}  // namespace

QString ThumbTarget(const TPublishOptions& Run, int Index) {
  return GalleryPath(Run.DestFolder, kThumbsFolder, ThumbFileName(Index));
}

QString PhotoTarget(const TPublishOptions& Run, int Index) {
  return InImagesFolder(Run, PhotoFileName(Run, Index));
}

TImageBox PhotoJpegBox(const TPublishOptions& Run) {
  if (Run.ResizePhotos) return {Run.PhotoWidth, Run.PhotoHeight, Run.PhotoQuality};
  constexpr int kWholeSide = static_cast<int>(kMaxPictureSide);
  return {kWholeSide, kWholeSide, Run.PhotoQuality};
}

bool IsImageFresh(const TPublishOptions& Run, const QString& SourceFile, const QString& Target) {
  return Run.PublishMode == pmPublish && IsPlainFile(Target) && IsStampedFrom(SourceFile, Target);
}

bool IsSourceItself(const QString& SourceFile, const QString& Target) {
  const std::optional<TFileId> Source = FileIdAt(SourceFile, true);
  return Source && FileIdAt(Target, false) == Source;
}

bool IsMadeInMode(TPublishMode Mode, TPhotoImage Image) {
  return Mode != (Image == TPhotoImage::piThumb ? pmOverwritePhotos : pmOverwriteThumbs);
}

TImagePlan DecideImage(const TPublishOptions& Run, const QString& SourceFile,
                       const TPictureFormat& Format, int Index, TPhotoImage Image,
                       TFreshness Freshness) {
  const auto Fresh = [&](const QString& Target) {
    return Freshness == TFreshness::frKept && IsImageFresh(Run, SourceFile, Target);
  };
  const bool Made = IsMadeInMode(Run.PublishMode, Image);
  if (Image == TPhotoImage::piThumb) {
    TImagePlan Thumb{TMaking::mkNothing,
                     ThumbTarget(Run, Index),
                     {Run.ThumbWidth, Run.ThumbHeight, Run.ThumbQuality}};
    if (Made && !Fresh(Thumb.Target)) Thumb.Making = TMaking::mkJpeg;
    return Thumb;
  }
  const bool Copied = IsPhotoCopied(Run, Index, Format);
  TImagePlan Photo{TMaking::mkNothing,
                   InImagesFolder(Run, PhotoFileName(Run, Index, Format, Copied)),
                   PhotoJpegBox(Run)};
  if (!Made) return Photo;
  if (Fresh(Photo.Target) && (!Copied || LocationRemovedFrom(Photo.Target) == Run.StripLocation))
    return Photo;
  // The source already is its gallery copy, as that copy would be: it stays in place.
  if (Copied && !Run.StripLocation && IsSourceItself(SourceFile, Photo.Target)) return Photo;
  Photo.Making = Copied ? TMaking::mkCopy : TMaking::mkJpeg;
  return Photo;
}

TImagesMade MakeImageNow(const QString& SourceFile, const TImagePlan& Plan, bool StripLocation) {
  switch (Plan.Making) {
    case TMaking::mkNothing:
      break;
    case TMaking::mkJpeg:
      return SaveResizedImage(SourceFile, Plan.Target, Plan.Box);
    case TMaking::mkCopy: {
      const TPhotoCopy Copy = CopyPhotoToTemporary(SourceFile, Plan.Target, StripLocation);
      Copy.File->Commit();
      return {Copy.CarriesLocation, false};
    }
  }
  return {};
}

TPhotoCopy CopyPhotoToTemporary(const QString& SourceFile, const QString& Target,
                                bool StripLocation) {
  QFile Source;
  OpenRegularFile(Source, SourceFile);
  // Replacing a file with itself would lose it: catch every name of the same file.
  if (IsSameFileAs(Source.handle(), Target)) RaiseFmt("Cannot create file %s", Target);
  // The copy carries the stamp of the very file it was read from, as it was all along: one
  // written to meanwhile goes without, and is copied again next time.
  QByteArray Stamp = SourceStampOf(Source.handle());
  TPhotoCopy Copy;
  // Made at the first block: a photo refused for its metadata leaves no temporary behind.
  const auto Output = [&Copy, &Target]() -> TAtomicFile& {
    if (!Copy.File) Copy.File = std::make_unique<TAtomicFile>(Target);
    return *Copy.File;
  };
  const bool Located =
      CopyPhotoData(Source, SourceFile, StripLocation,
                    [&Output](const char* Data, qint64 Size) { Output().Write(Data, Size); });
  SourceWasRead(SourceFile);
  if (SourceStampOf(Source.handle()) != Stamp) Stamp.clear();
  if (!StripLocation) Copy.CarriesLocation = Located;
  StampedWith(Stamp)(Output().Handle());
  if (StripLocation) MarkLocationRemoved(Output().Handle());
  // Held until its turn: flushed now, so that committing it later is only the rename.
  Copy.File->Flush();
  return Copy;
}

}  // namespace larkspan
