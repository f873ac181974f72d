#pragma once

// HEIC, HEIF and AVIF photos, read with libheif: the primary image only, turned by the
// container's own transforms (irot, imir, clap), never again by the Exif it may carry.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include "imaging/PictureFile.h"
#include "imaging/base/PictureLimits.h"
#include "imaging/colour/ColourProfile.h"

namespace larkspan {

// libheif's own limit on each side while decoding: every tile, grid or overlay canvas it makes
// stays within it whatever sizes the file declares, so that 8-bit 4:2:0 pixels, their RGB
// conversion and the transforms' copies stay inside one picture's memory budget.
constexpr qint64 kMaxHeifSide = 16384;

// The decoder's planes and its RGB output are held at once while it converts.
constexpr qint64 kMaxHeifPixels = kMaxBitmapPixels;

// Raises "Cannot open file %s" when the file cannot be opened, "The picture %s is too large
// (%d x %d)" for a declared size beyond the limits, before anything is decoded, and "The photo
// %s cannot be read: %s" with libheif's reason for a damaged, unknown or unsupported file.
// The pixels come as Format_BGR888, upright, transparent ones laid on white.
TDecodedPicture ReadHeifPicture(const QString& FileName);

// What the boxes of a HEIF file tell before libheif reads it.
struct TBoxesChecked {
  qint64 Largest = 0;        // the largest picture libheif will make
  bool Transformed = false;  // the primary image asks for irot, imir or clap
  QSize Made;                // what libheif makes of the primary before its transforms
};

// Reads the layout of the HEIF file FileName, open in File, and checks what libheif will read
// and decode for its primary image (canvases, tiles, metadata, and with Measure false the
// limits), reading each item's data once; raises what ReadHeifPicture would.
TBoxesChecked CheckHeifBoxes(QIODevice& File, const QString& FileName, bool Measure);

// The size the primary image of the HEIF file FileName, open in File, declares after its
// transforms, and whether it has any (irot, imir, clap: THeifItem::Transformed), once
// everything libheif would decode for it has been checked as ReadHeifPicture checks it
// (canvases, tiles, metadata, the limits); raises what ReadHeifPicture would.
TShownSize HeifHeaderSize(QFile& File, const QString& FileName);

// The most pixels of one picture decoding the HEIF file open in File makes: its primary image's
// declared size, or the grid or overlay canvas libheif builds for it, whichever is larger; 0
// when the file cannot be read. Never raises.
qint64 DecodedHeifPixels(QFile& File);

// The metadata blocks of every image of a HEIF or AVIF file: Exif as its TIFF
// structure (without libheif's offset in front), XMP as its packet.
struct THeifMetadata {
  QList<QByteArray> Exif;
  QList<QByteArray> Xmp;
};

// The blocks of the file open in File, no picture decoded: only its boxes' headers, its meta box
// (at most kMaxHeifMetaBytes) and the Exif and XMP items' extents are read, never the picture
// data. Raises "The photo %s cannot be read: %s" for a damaged file or one of another kind, or
// one whose blocks together exceed kMaxHeifMetadataBytes.
THeifMetadata ReadHeifMetadata(QIODevice& File, const QString& FileName);
// The same of the file whose bytes are Bytes.
THeifMetadata ReadHeifMetadata(const QByteArray& Bytes, const QString& FileName);

}  // namespace larkspan
