#include "publish/GalleryFiles.h"

namespace larkspan {

namespace {

// Lower-cases the letters A to Z only, whatever the locale.
QString AsciiLower(QString Text) {
  for (QChar& Ch : Text) {
    if (Ch >= u'A' && Ch <= u'Z') Ch = QChar(Ch.unicode() + (u'a' - u'A'));
  }
  return Text;
}

// From the last "." after the last "/" to the end, or empty when the name has no such dot.
QString FileExtension(const QString& FileName) {
  const qsizetype Dot = FileName.lastIndexOf(u'.');
  return Dot > FileName.lastIndexOf(u'/') ? FileName.mid(Dot) : QString();
}

QString PhotoExtension(const QString& SourceFile) {
  const QString Extension = AsciiLower(FileExtension(SourceFile));
  return Extension == QLatin1String(".jpg") ? QStringLiteral(".jpeg") : Extension;
}

// HEIC and HEIF (".hif" is the name some cameras give HEIF) and TIFF.
constexpr const char* kAlwaysJpegExtensions[] = {".heic", ".heif", ".hif", ".tif", ".tiff"};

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
  const QString& SourceFile = Run.Photos[Index];
  const QString Extension =
      IsPhotoCopied(Run, SourceFile) ? PhotoExtension(SourceFile) : QStringLiteral(".jpeg");
  return QString::number(Index + 1) + Extension;
}

bool IsAlwaysPublishedAsJpeg(const QString& SourceFile) {
  const QString Extension = AsciiLower(FileExtension(SourceFile));
  for (const char* Kind : kAlwaysJpegExtensions) {
    if (Extension == QLatin1String(Kind)) return true;
  }
  return false;
}

bool IsPhotoCopied(const TPublishOptions& Run, const QString& SourceFile) {
  return !Run.ResizePhotos && !IsAlwaysPublishedAsJpeg(SourceFile);
}

}  // namespace larkspan
