#include "imaging/PluginPicture.h"

#include <QImageReader>
#include <algorithm>

#include "imaging/CmykTiff.h"
#include "imaging/PluginMetadata.h"
#include "imaging/ReaderWarnings.h"
#include "imaging/base/ExifOrientation.h"
#include "support/Error.h"
#include "support/FileLib.h"

namespace larkspan {

namespace {

TPictureMetadata ReadMetadata(QIODevice& File, const TPictureFormat& Format) {
  switch (Format.Kind) {
    case TPictureKind::pkWebp:
      return ReadWebpMetadata(File);
    case TPictureKind::pkPng:
      return ReadPngMetadata(File);
    default:
      return ReadTiffMetadata(File);
  }
}

// Why the file is not to be decoded at all, from its chunks or tags.
QString ChunkProblem(QIODevice& File, const TPictureFormat& Format) {
  switch (Format.Kind) {
    case TPictureKind::pkWebp:
      return WebpChunkProblem(File);
    case TPictureKind::pkPng:
      return PngChunkProblem(File);
    default:
      return TiffChunkProblem(File);
  }
}

// Qt's reason, or ours where its reader gives none: a header it cannot take leaves "Unknown
// error". The library's first warning, when it gave one, says what was wrong.
[[noreturn]] void RaiseUnreadable(const QString& FileName, const QImageReader& Reader,
                                  const TPictureFormat& Format, const TReaderWarnings& Warnings) {
  QString Reason = Reader.error() == QImageReader::UnknownError
                       ? QStringLiteral("not a valid %1 file").arg(QLatin1String(Format.Name))
                       : Reader.errorString();
  if (!Warnings.First().isEmpty()) Reason += QStringLiteral(" (%1)").arg(Warnings.First());
  RaiseFmt("The photo %s cannot be read: %s", FileName, Reason);
}

// Format's reader alone: the extension chose it, so a .png holding a JPEG is a
// damaged PNG. Orientation is left to us, so that it is applied once.
void SetUpReader(QImageReader& Reader, const TPictureFormat& Format) {
  Reader.setFormat(Format.QtFormat);
  Reader.setAutoDetectImageFormat(false);
  Reader.setAutoTransform(false);
}

// The first frame, its declared size checked before the pixels' memory is taken.
QImage DecodeFirstFrame(QFile& File, const QString& FileName, const TPictureFormat& Format) {
  const TReaderWarnings Warnings;
  QImageReader Reader(&File);
  SetUpReader(Reader, Format);
  const QSize Size = Reader.size();
  if (!Size.isValid()) RaiseUnreadable(FileName, Reader, Format, Warnings);
  CheckPictureSize(FileName, Size.width(), Size.height(), kMaxPluginPixels);
  Reader.setAllocationLimit(PluginReaderAllocationLimitMb());
  QImage Image = Reader.read();
  if (Image.isNull()) RaiseUnreadable(FileName, Reader, Format, Warnings);
  return Image;
}

QImage Checked(QImage Image) {
  if (Image.isNull()) RaiseOutOfMemory();
  return Image;
}

// Premultiplied, a pixel over white is its own value plus the white left uncovered.
QImage LaidOnWhite(const QImage& Premultiplied) {
  QImage Result = Checked(QImage(Premultiplied.size(), QImage::Format_BGR888));
  for (int y = 0; y < Result.height(); ++y) {
    const auto* In = reinterpret_cast<const QRgb*>(Premultiplied.constScanLine(y));
    uchar* Out = Result.scanLine(y);
    for (int x = 0; x < Result.width(); ++x, Out += 3) {
      const int Uncovered = 255 - qAlpha(In[x]);
      Out[0] = static_cast<uchar>(qBlue(In[x]) + Uncovered);
      Out[1] = static_cast<uchar>(qGreen(In[x]) + Uncovered);
      Out[2] = static_cast<uchar>(qRed(In[x]) + Uncovered);
    }
  }
  return Result;
}

// Format_BGR888; Image is released as soon as its copy is made.
QImage ToBgr(QImage Image) {
  if (!Image.hasAlphaChannel())
    return Checked(std::move(Image).convertToFormat(QImage::Format_BGR888));
  const QImage Premultiplied =
      Checked(std::move(Image).convertToFormat(QImage::Format_ARGB32_Premultiplied));
  return LaidOnWhite(Premultiplied);
}

bool IsGrey(const QImage& Image) {
  const QImage::Format Format = Image.format();
  return Format == QImage::Format_Grayscale8 || Format == QImage::Format_Grayscale16 ||
         (Format == QImage::Format_Indexed8 && Image.isGrayscale()) ||
         Format == QImage::Format_Mono || Format == QImage::Format_MonoLSB;
}

const unsigned char* Bytes(const QByteArray& Data) {
  return reinterpret_cast<const unsigned char*>(Data.constData());
}

// The profile, or Adobe RGB when only the Exif block says so; grey pixels take a grey profile
// alone, their levels expanded to three equal bytes.
TColourSource ColoursOf(const TPictureMetadata& Metadata, const QImage& Decoded) {
  TColourSource Colours;
  Colours.Icc = Metadata.Icc;
  if (IsGrey(Decoded)) {
    Colours.Pixels = TSourcePixels::Grey;
    return Colours;
  }
  if (Colours.Icc.isEmpty() &&
      ExifSaysAdobeRgb(Bytes(Metadata.Exif), static_cast<std::size_t>(Metadata.Exif.size())))
    Colours.Icc = AdobeRgbProfile();
  return Colours;
}

}  // namespace

int PluginReaderAllocationLimitMb() {
  constexpr qint64 kDecodedBytesPerPixel = 8;
  constexpr qint64 kMegabyte = 1024 * 1024;
  return static_cast<int>(NarrowedLimit(kMaxPluginPixels) * kDecodedBytesPerPixel / kMegabyte + 1);
}

TDecodedPicture ReadPluginPicture(const QString& FileName, const TPictureFormat& Format) {
  QFile File;
  OpenRegularFile(File, FileName);
  const QString Problem = ChunkProblem(File, Format);
  if (!Problem.isEmpty()) RaiseFmt("The photo %s cannot be read: %s", FileName, Problem);
  const TPictureMetadata Metadata = ReadMetadata(File, Format);
  if (Format.Kind == TPictureKind::pkTiff) {
    if (std::optional<TDecodedPicture> Inks = ReadProfiledCmykTiff(File, FileName, Metadata))
      return std::move(*Inks);
  }
  if (!File.seek(0)) RaiseFmt("Cannot open file %s", FileName);
  QImage Decoded = DecodeFirstFrame(File, FileName, Format);
  TDecodedPicture Picture;
  Picture.Colour = ColoursOf(Metadata, Decoded);
  const TExifOrientation Orientation =
      ParseExifOrientation(Bytes(Metadata.Exif), static_cast<std::size_t>(Metadata.Exif.size()));
  Picture.Pixels = ApplyExifOrientation(ToBgr(std::move(Decoded)), Orientation);
  return Picture;
}

TShownSize PluginHeaderSize(const QString& FileName, const TPictureFormat& Format) {
  QFile File;
  OpenRegularFile(File, FileName, false);
  const QString Problem = ChunkProblem(File, Format);
  if (!Problem.isEmpty()) RaiseFmt("The photo %s cannot be read: %s", FileName, Problem);
  const TPictureMetadata Metadata = ReadMetadata(File, Format);
  if (!File.seek(0)) RaiseFmt("Cannot open file %s", FileName);
  const TReaderWarnings Warnings;
  QImageReader Reader(&File);
  SetUpReader(Reader, Format);
  const QSize Size = Reader.size();
  const TExifOrientation Orientation =
      ParseExifOrientation(Bytes(Metadata.Exif), static_cast<std::size_t>(Metadata.Exif.size()));
  return {SwapsSides(Orientation) ? Size.transposed() : Size, Orientation != eoNormal};
}

qint64 PluginLoadingMemory(QFile& File, const TPictureFormat& Format) {
  // Reading the header alone makes the reader walk every chunk before the pixels.
  if (!ChunkProblem(File, Format).isEmpty() || !File.seek(0)) return 0;
  const TReaderWarnings Warnings;
  QImageReader Reader(&File);
  SetUpReader(Reader, Format);
  const QSize Size = Reader.size();
  if (!Size.isValid()) return 0;
  const qint64 Pixels = qint64{Size.width()} * Size.height();
  return kPluginPeakBytesPerPixel * std::min(Pixels, kMaxPluginPixels);
}

}  // namespace larkspan
