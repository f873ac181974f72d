#pragma once

// The one table of the picture formats the program knows: a file's format is told by its
// extension alone, and everything else about it (its reader, what the gallery publishes of
// it, the Add dialog's entry, its MIME types) is read from its row. A new format is a row
// here, plus a reader when none of the readers below reads it.

#include <QString>
#include <string_view>

namespace larkspan {

enum class TPictureKind {
  pkJpeg,
  pkBitmap,
  pkIcon,
  pkMetafile,
  pkHeif,
  pkWebp,
  pkPng,
  pkTiff,
  pkUnknown,
};

enum class TPictureReader {
  prNone,      // known, but never published: refused with the picture class's name
  prLibjpeg,   // libjpeg-turbo, through our decoder (reduced scales, DC scans, damage)
  prQtBitmap,  // Qt's BMP reader
  prLibheif,   // libheif (HEIF and AVIF containers)
  prQtPlugin,  // Qt's image plugins (QtFormat), with our chunk scan and metadata reader
};

// What a photo published unresized becomes: a copy of its file where browsers show the file as
// its thumbnail shows it, else a JPEG photo made from it.
enum class TPublishedAs {
  paCopy,
  // A copy, unless the file asks to be shown turned, mirrored or cropped
  // (TPictureHeader::Transformed): browsers differ in whether they do it for these formats.
  paCopyUnlessTransformed,
  paJpeg,
};

// How often a photo is decoded when both its images are made: once for each image where a
// smaller box costs less (reduced scales, DC scans), else once at full size for both.
enum class TDecoded { dcForEachImage, dcOnceForBoth };

struct TPictureFormat {
  TPictureKind Kind = TPictureKind::pkUnknown;
  std::string_view Extensions;  // lower case, without dots, separated by spaces
  std::string_view CopiedAs;    // a copy's extension; empty: the file's own, lower-cased
  TPictureReader Reader = TPictureReader::prNone;
  const char* QtFormat = "";                      // prQtPlugin: the name of Qt's reader of it
  std::string_view MimeTypes;                     // separated by spaces
  const char* Name = "";                          // as the command line's help names it
  const char* DialogLabel = "";                   // the Add dialog's entry for its extensions
  TPublishedAs Unresized = TPublishedAs::paCopy;  // any other name is kept as it is
  TDecoded Decoded = TDecoded::dcForEachImage;

  bool Published() const { return Reader != TPictureReader::prNone; }
};

// In the order the Add dialog lists them. JPEG has an entry for each of its extensions; its
// copies keep their Exif orientation, which every browser applies to a JPEG.
inline constexpr TPictureFormat kPictureFormats[] = {
    {TPictureKind::pkJpeg, "jpg", "jpeg", TPictureReader::prLibjpeg, "", "image/jpeg", "JPEG",
     "JPEG Image File", TPublishedAs::paCopy, TDecoded::dcForEachImage},
    {TPictureKind::pkJpeg, "jpeg", "", TPictureReader::prLibjpeg, "", "image/jpeg", "JPEG",
     "JPEG Image File", TPublishedAs::paCopy, TDecoded::dcForEachImage},
    {TPictureKind::pkBitmap, "bmp", "", TPictureReader::prQtBitmap, "", "image/bmp",
     "Windows bitmap", "Bitmaps", TPublishedAs::paCopy, TDecoded::dcForEachImage},
    // ".hif" is the name some cameras give HEIF files.
    {TPictureKind::pkHeif, "heic heif hif", "", TPictureReader::prLibheif, "",
     "image/heic image/heif", "HEIC, HEIF", "HEIF Image File", TPublishedAs::paJpeg,
     TDecoded::dcOnceForBoth},
    {TPictureKind::pkHeif, "avif", "", TPictureReader::prLibheif, "", "image/avif", "AVIF",
     "AVIF Image File", TPublishedAs::paCopyUnlessTransformed, TDecoded::dcOnceForBoth},
    {TPictureKind::pkWebp, "webp", "", TPictureReader::prQtPlugin, "webp", "image/webp", "WebP",
     "WebP Image File", TPublishedAs::paCopyUnlessTransformed, TDecoded::dcOnceForBoth},
    {TPictureKind::pkPng, "png", "", TPictureReader::prQtPlugin, "png", "image/png", "PNG",
     "PNG Image File", TPublishedAs::paCopyUnlessTransformed, TDecoded::dcOnceForBoth},
    {TPictureKind::pkTiff, "tif tiff", "", TPictureReader::prQtPlugin, "tiff", "image/tiff", "TIFF",
     "TIFF Image File", TPublishedAs::paJpeg, TDecoded::dcOnceForBoth},
    {TPictureKind::pkIcon, "ico", "", TPictureReader::prNone, "", "", "", "", TPublishedAs::paCopy,
     TDecoded::dcForEachImage},
    {TPictureKind::pkMetafile, "wmf emf", "", TPictureReader::prNone, "", "", "", "",
     TPublishedAs::paCopy, TDecoded::dcForEachImage},
};

// The row of a file name's extension, compared in any case (AsciiLower); a row of kind
// pkUnknown, read by no reader, for any other name.
const TPictureFormat& PictureFormatOf(const QString& FileName);

// PictureFormatOf(FileName).Kind.
TPictureKind PictureKindOf(const QString& FileName);

// Where the extension of a file name begins: after the last "." of the name part (after the
// last "/"); -1 when the name has no dot.
qsizetype ExtensionStart(const QString& FileName);

// The text from ExtensionStart, as written; empty when the name has no dot.
QString PictureExtension(const QString& FileName);

// Lower-cases the letters A to Z only, whatever the locale: extensions are compared and
// written this way.
QString AsciiLower(QString Text);

// The names of the published formats, each once, in the table's order, separated by ", ".
QString PublishedFormatNames();

// Calls Use with each word of a list separated by single spaces.
template <typename TUse>
constexpr void ForEachWord(std::string_view List, TUse&& Use) {
  while (!List.empty()) {
    const std::size_t Space = List.find(' ');
    Use(List.substr(0, Space));
    if (Space == std::string_view::npos) break;
    List.remove_prefix(Space + 1);
  }
}

}  // namespace larkspan
