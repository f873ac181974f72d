/*
 * Holds declared picture sizes against limits that one process-wide divisor can narrow.
 * CheckBitmapSize takes the size from a bitmap's header and passes it through CheckPictureSize to
 * WithinPictureLimits, where the pixel limit is narrowed before it is compared. The bitmap
 * reader's allocation limit comes from the same narrowed figure, so the two agree.
 */
#include "imaging/base/PictureLimits.h"

#include <QtEndian>
#include <atomic>
#include <cstdlib>

#include "support/Error.h"

namespace larkspan {

namespace {

constexpr qint64 kInfoHeaderSizeAt = 14;
constexpr qint64 kSizeAt = 18;
constexpr quint32 kOs2HeaderSize = 12;  // 16-bit width and height; every later header has 32

// Read by every decoding thread; set once, before any of them starts.
std::atomic<int> SideDivisor_{1};

}  // namespace

void NarrowPictureLimits(int SideDivisor) {
  // The limits are divided by this value, so it must not be 0.
  Q_ASSERT(SideDivisor >= 1);
  SideDivisor_.store(SideDivisor, std::memory_order_relaxed);
}

qint64 NarrowedLimit(qint64 Limit) {
  const qint64 Divisor = SideDivisor_.load(std::memory_order_relaxed);
  // An area shrinks by the square of the divisor: with 4, 16384 x 16384 pixels become 4096 x 4096.
  return Limit / (Divisor * Divisor);
}

qint64 NarrowedSide(qint64 Side) {
  return Side / SideDivisor_.load(std::memory_order_relaxed);
}

bool WithinPictureLimits(qint64 Width, qint64 Height, qint64 MaxPixels) {
  if (Width <= 0 || Height <= 0) return true;  // nothing to decode; the decoder says what is wrong
  // Dividing the limit avoids an overflowing product and is exact for whole numbers: by default a
  // height of 65500 allows a width of 4098, not 4099.
  return Width <= kMaxPictureSide && Height <= kMaxPictureSide &&
         Width <= NarrowedLimit(MaxPixels) / Height;
}

void CheckPictureSize(const QString& FileName, qint64 Width, qint64 Height, qint64 MaxPixels) {
  if (WithinPictureLimits(Width, Height, MaxPixels)) return;
  throw Error(FormatMessage("The picture %s is too large (%d x %d)",
                            {FileName, QString::number(Width), QString::number(Height)}));
}

void RaiseTooManyScans(const QString& FileName, int Scans) {
  throw Error(
      FormatMessage("The picture %s has too many scans (%d)", {FileName, QString::number(Scans)}));
}

void CheckBitmapSize(const QString& FileName, const QByteArray& FileStart) {
  // The furthest read below ends at byte 26, hence the length test first.
  if (FileStart.size() < kBitmapSizeBytes || !FileStart.startsWith("BM")) return;
  const char* Bytes = FileStart.constData();
  if (qFromLittleEndian<quint32>(Bytes + kInfoHeaderSizeAt) == kOs2HeaderSize) {
    CheckPictureSize(FileName, qFromLittleEndian<quint16>(Bytes + kSizeAt),
                     qFromLittleEndian<quint16>(Bytes + kSizeAt + 2), kMaxBitmapPixels);
    return;
  }
  // A negative height only says the rows run from the top.
  const qint64 Width = qFromLittleEndian<qint32>(Bytes + kSizeAt);
  // Widened to 64 bits before the sign is dropped, so the lowest 32-bit height, -2147483648, does
  // not overflow.
  const qint64 Height = std::llabs(qFromLittleEndian<qint32>(Bytes + kSizeAt + 4));
  CheckPictureSize(FileName, Width, Height, kMaxBitmapPixels);
}

int BitmapReaderAllocationLimitMb() {
  constexpr qint64 kBytesPerPixel = 4;
  constexpr qint64 kMegabyte = 1024 * 1024;
  // The division rounds down, so one is added: 768 becomes 769 by default, and a strongly narrowed
  // limit never becomes 0, which Qt takes as no limit.
  return static_cast<int>(NarrowedLimit(kMaxBitmapPixels) * kBytesPerPixel / kMegabyte + 1);
}

}  // namespace larkspan
