#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "imaging/PictureFormats.h"

namespace larkspan {

// The whole file; raises "Cannot open file %s" when it cannot be read or is not a regular
// file (PictureFile.cpp says why).
QByteArray ReadWholeFile(const QString& FileName);

// What libjpeg reads of a JPEG file: the bytes up to its end marker, read a block at a time,
// so that a file much larger than its picture (a motion photo's video, padding) is never read
// whole. A file without an end marker is read to its end, but no further than
// kJpegHeadroomBytes plus kMaxJpegBytesPerPixel for each pixel it declares. Raises "Cannot
// open file %s" as ReadWholeFile does.
QByteArray ReadJpegContent(const QString& FileName);

constexpr qint64 kJpegHeadroomBytes = qint64{64} << 20;
constexpr qint64 kMaxJpegBytesPerPixel = 8;

// The most memory loading the picture file into any box is expected to take, from the size
// its header declares and the bytes read: for planning how many photos are made at once.
// 0 when the file cannot be read at once or its size is not found; never raises or waits.
qint64 EstimatedLoadingMemory(const QString& FileName);

// A picture's size as it is shown, and whether its file asks for a transform to show it so: an
// Exif orientation other than 1, or for HEIF and AVIF the primary image's irot, imir or clap
// (THeifItem::Transformed).
struct TShownSize {
  QSize Size;
  bool Transformed = false;
};

// What the header of a picture file tells, read without decoding anything.
struct TPictureHeader {
  TPictureKind Kind = TPictureKind::pkUnknown;
  QSize Size;                 // as it is shown: turned by its Exif orientation or transforms
  bool Transformed = false;   // as TShownSize::Transformed
  bool LacksJpegEnd = false;  // a JPEG file that ends before its end marker: cut short
};

// The header of one photo, checked before a run writes anything: the file exists and is a
// regular file, its extension names a kind that is published, its header is read by the kind's
// reader (JPEG: libjpeg's header reader; bitmap: Qt's; HEIF and AVIF: HeifHeaderSize; WebP,
// PNG, TIFF: PluginHeaderSize) and declares a size within the limits (PictureLimits.h).
// A JPEG is also looked at for its end marker: a copy made without decoding would not notice
// it missing. Nothing is decoded; never waits for a file another program holds a lease on (it
// is being written): that one passes with an invalid size, to be read in its turn. Raises an
// Error of the photo (Error::photo() is FileName) whose text() gives the reason.
TPictureHeader CheckPictureHeader(const QString& FileName);

// The size of the picture file as it is shown (turned by its Exif orientation), read from its
// header alone by the readers of CheckPictureHeader, without its limits: nothing is decoded, so
// a large photo's size is known long before its picture. Invalid when the header cannot be read;
// never raises or waits for a file another program holds.
QSize UprightPictureSize(const QString& FileName);

// Whether the picture file asks for a transform to be shown (TShownSize::Transformed), read
// from its header as UprightPictureSize reads it; false when the header cannot be read. Never
// raises or waits for a file another program holds.
bool AsksTransform(const QString& FileName);

// Raises "Cannot open file %s" when the picture file cannot be opened for reading.
void CheckPictureReadable(const QString& FileName);

// A Windows bitmap file of any bit depth as Format_BGR888; raises "Cannot open file %s" or
// "Bitmap image is not valid".
QImage ReadWindowsBitmap(const QString& FileName);

}  // namespace larkspan
