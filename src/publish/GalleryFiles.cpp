#include "publish/GalleryFiles.h"

#include "imaging/PictureFormats.h"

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

}  // namespace

QString ThumbFileName(int Index) {
  Q_ASSERT_X(Index >= 0, "ThumbFileName", "gallery numbers start at 1");
  return QString::number(Index + 1) + QLatin1String(".jpeg");
}

QString PageFileName(int Index) {
  Q_ASSERT_X(Index >= 0, "PageFileName", "gallery numbers start at 1");
  return QString::number(Index + 1) + QLatin1String(".html");
}

QString PhotoFileName(const TPublishOptions& Run, int Index) {
  return PhotoFileName(Run, Index, PictureFormatOf(Run.Photos[Index]));
}

QString PhotoFileName(const TPublishOptions& Run, int Index, const TPictureFormat& Format) {
  const QString& SourceFile = Run.Photos[Index];
  const QString Extension =
      IsPhotoCopied(Run, Format) ? CopyExtension(SourceFile, Format) : QStringLiteral(".jpeg");
  return QString::number(Index + 1) + Extension;
}

bool IsAlwaysPublishedAsJpeg(const QString& SourceFile) {
  return PictureFormatOf(SourceFile).Unresized == TPublishedAs::paJpeg;
}

bool IsPhotoCopied(const TPublishOptions& Run, const TPictureFormat& Format) {
  return !Run.ResizePhotos && Format.Unresized == TPublishedAs::paCopy;
}

bool IsPhotoCopied(const TPublishOptions& Run, const QString& SourceFile) {
  return IsPhotoCopied(Run, PictureFormatOf(SourceFile));
}

}  // namespace larkspan
