#include "publish/GalleryFiles.h"

#include "imaging/PictureFile.h"
#include "imaging/PictureFormats.h"
#include "publish/GalleryLayout.h"

namespace larkspan {

namespace {

// The extension, with its dot, of the copy of SourceFile of Format.
QString CopyExtension(const QString& SourceFile, const TPictureFormat& Format) {
  if (!Format.CopiedAs.empty())
    return u'.' +
           QLatin1String(Format.CopiedAs.data(), static_cast<qsizetype>(Format.CopiedAs.size()));
  const qsizetype Start = ExtensionStart(SourceFile);
  return Start < 0 ? QString() : u'.' + AsciiLower(SourceFile.mid(Start));
}

// Whether photo Index's file asks for a transform: as the header check found it, else read now.
bool PhotoTransformed(const TPublishOptions& Run, int Index) {
  const auto At = static_cast<size_t>(Index);
  return At < Run.Transformed.size() ? Run.Transformed[At] : AsksTransform(Run.Photos[Index]);
}

}  // namespace

QString ThumbFileName(int Index) {
  Q_ASSERT_X(Index >= 0, "ThumbFileName", "gallery numbers start at 1");
  return NumberedName(Index, QLatin1String(kMadeImageExtension));
}

QString PageFileName(int Index) {
  Q_ASSERT_X(Index >= 0, "PageFileName", "gallery numbers start at 1");
  return NumberedName(Index, QLatin1String(kPageExtension));
}

QString PhotoFileName(const TPublishOptions& Run, int Index) {
  const TPictureFormat& Format = PictureFormatOf(Run.Photos[Index]);
  return PhotoFileName(Run, Index, Format, IsPhotoCopied(Run, Index, Format));
}

QString PhotoFileName(const TPublishOptions& Run, int Index, const TPictureFormat& Format,
                      bool Copied) {
  const QString Extension =
      Copied ? CopyExtension(Run.Photos[Index], Format) : QLatin1String(kMadeImageExtension);
  return NumberedName(Index, Extension);
}

bool IsPhotoCopied(const TPublishOptions& Run, const TPictureFormat& Format, bool Transformed) {
  if (Run.ResizePhotos) return false;
  switch (Format.Unresized) {
    case TPublishedAs::paCopy:
      return true;
    case TPublishedAs::paCopyUnlessTransformed:
      return !Transformed;
    case TPublishedAs::paJpeg:
      break;
  }
  return false;
}

bool IsPhotoCopied(const TPublishOptions& Run, int Index) {
  return IsPhotoCopied(Run, Index, PictureFormatOf(Run.Photos[Index]));
}

bool IsPhotoCopied(const TPublishOptions& Run, int Index, const TPictureFormat& Format) {
  // Read only where it decides: a run with Resize, or of JPEG photos, reads nothing here.
  const bool Asks = !Run.ResizePhotos &&
                    Format.Unresized == TPublishedAs::paCopyUnlessTransformed &&
                    PhotoTransformed(Run, Index);
  return IsPhotoCopied(Run, Format, Asks);
}

}  // namespace larkspan
