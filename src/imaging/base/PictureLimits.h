#pragma once

// A small file can declare an enormous picture. Its size is checked against the limits below
// as soon as the header is read, before any pixel memory is taken, so that such a file fails
// with a clear message instead of exhausting the machine's memory. Within the limits one
// picture's cost is bounded: kPictureMemoryBudget.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace larkspan {

// The longest side: JPEG's own maximum, which admits phone panoramas. It also bounds the
// filtered resampler's tap tables, which hold about 6 x the source size per axis when reducing
// strongly, whatever the output size.
constexpr qint64 kMaxPictureSide = 65500;

// As many pixels as 16384 x 16384 (268 megapixels): more than any camera or phone makes
// (200-megapixel phone photos pass), while the decoded picture stays under a gigabyte.
constexpr qint64 kMaxPicturePixels = qint64{16384} * 16384;

// Bitmaps hold Qt's decoded picture (up to 4 bytes a pixel) and our 24-bit copy of it at once,
// so fewer of their pixels fit the budget: 12288 x 16384 (201 megapixels).
constexpr qint64 kMaxBitmapPixels = qint64{12288} * 16384;

// The most memory that loading and fitting one picture takes, in bytes, whatever the file
// declares: a progressive JPEG's coefficients (capped by kMaxLibraryMemory) beside its decoded
// picture, or a bitmap's two copies, and the resampler's working picture after them.
constexpr qint64 kPictureMemoryBudget = qint64{2} << 30;

// The most scans a JPEG may have. Encoders write about ten; each scan makes the decoder walk
// the whole picture again, so a file repeating one scan thousands of times costs minutes.
constexpr int kMaxJpegScans = 100;

// Narrows every limit of pixels or memory, for the whole process, to 1 / (SideDivisor x
// SideDivisor) of its value, and libheif's side limit to 1 / SideDivisor; the side limit of
// the other decoders stays. Only the fuzzers call it, once before their first input, so that
// an input declaring a huge picture fails at its header within milliseconds and each run stays
// within the picture budget narrowed the same way. The program and its tests keep the limits.
void NarrowPictureLimits(int SideDivisor);

// A limit of pixels or bytes (the constants here, kMaxLibraryMemory...) as it is in force.
qint64 NarrowedLimit(qint64 Limit);

// A side limit that bounds an area (kMaxHeifSide) as it is in force.
qint64 NarrowedSide(qint64 Side);

// Whether a picture of that declared size lies within the side limit and the pixel limit in
// force.
bool WithinPictureLimits(qint64 Width, qint64 Height, qint64 MaxPixels = kMaxPicturePixels);

// Raises "The picture %s is too large (%d x %d)" with the file and its declared size when the
// picture lies beyond the limits in force.
void CheckPictureSize(const QString& FileName, qint64 Width, qint64 Height,
                      qint64 MaxPixels = kMaxPicturePixels);

// Raises "The picture %s has too many scans (%d)".
[[noreturn]] void RaiseTooManyScans(const QString& FileName, int Scans);

// The bytes of a Windows bitmap file that hold its declared size.
constexpr qint64 kBitmapSizeBytes = 26;

// CheckPictureSize, against the bitmap limit, for the size declared by the start of a Windows
// bitmap file; a header it cannot make sense of is left to the bitmap reader, which reports
// the file as damaged.
void CheckBitmapSize(const QString& FileName, const QByteArray& FileStart);

// For QImageReader::setAllocationLimit: a bitmap within the limit in force at four bytes per
// pixel, the most the bitmap reader uses, in megabytes.
int BitmapReaderAllocationLimitMb();

}  // namespace larkspan
