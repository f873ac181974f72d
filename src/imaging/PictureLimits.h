#pragma once

// A small file can declare an enormous picture. Its size is checked against one limit as soon
// as the header is read, before any pixel memory is taken, so that such a file fails with a
// clear message instead of exhausting the machine's memory.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace larkspan {

// As many pixels as 16384 x 16384 (268 megapixels): more than any camera or phone makes
// (200-megapixel phone photos pass), while the decoded picture stays under a gigabyte. It is
// also the largest picture Qt's bitmap reader accepts.
constexpr qint64 kMaxPicturePixels = qint64{16384} * 16384;

// Raises "The picture %s is too large (%d x %d)" with the file and its declared size when the
// picture holds more than kMaxPicturePixels.
void CheckPictureSize(const QString& FileName, qint64 Width, qint64 Height);

// The bytes of a Windows bitmap file that hold its declared size.
constexpr qint64 kBitmapSizeBytes = 26;

// CheckPictureSize for the size declared by the start of a Windows bitmap file; a header it
// cannot make sense of is left to the bitmap reader, which reports the file as damaged.
void CheckBitmapSize(const QString& FileName, const QByteArray& FileStart);

// For QImageReader::setAllocationLimit: a picture within the limit at four bytes per pixel,
// the most the bitmap reader uses, in megabytes.
int BitmapReaderAllocationLimitMb();

}  // namespace larkspan
