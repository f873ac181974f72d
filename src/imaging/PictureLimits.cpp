/*
 * Refuses a picture by its declared size, working on numbers and header bytes alone. The bitmap
 * check takes both sides from the file's first bytes and hands them to the general check, which
 * raises; a zero or negative side passes.
 */
#include "imaging/PictureLimits.h"

#include <QtEndian>
#include <cstdlib>

#include "support/Error.h"

namespace larkspan {

namespace {

constexpr qint64 kInfoHeaderSizeAt = 14;
constexpr qint64 kSizeAt = 18;
constexpr quint32 kOs2HeaderSize = 12;  // 16-bit width and height; every later header has 32

}  // namespace

void CheckPictureSize(const QString& FileName, qint64 Width, qint64 Height) {
  // Dividing avoids the overflow a product of huge sides could cause. For height 16384 the
  // quotient is 16384: width 16384 passes, 16385 raises.
  if (Width <= 0 || Height <= 0 || Width <= kMaxPicturePixels / Height) return;
  throw Error(FormatMessage("The picture %s is too large (%d x %d)",
                            {FileName, QString::number(Width), QString::number(Height)}));
}

void CheckBitmapSize(const QString& FileName, const QByteArray& FileStart) {
  if (FileStart.size() < kBitmapSizeBytes || !FileStart.startsWith("BM")) return;
  const char* Bytes = FileStart.constData();
  if (qFromLittleEndian<quint32>(Bytes + kInfoHeaderSizeAt) == kOs2HeaderSize) {
    CheckPictureSize(FileName, qFromLittleEndian<quint16>(Bytes + kSizeAt),
                     qFromLittleEndian<quint16>(Bytes + kSizeAt + 2));
    return;
  }
  // A negative height only says the rows run from the top.
  const qint64 Width = qFromLittleEndian<qint32>(Bytes + kSizeAt);
  // Taken in 64 bits, since -2147483648 has no positive counterpart in 32.
  const qint64 Height = std::llabs(qFromLittleEndian<qint32>(Bytes + kSizeAt + 4));
  CheckPictureSize(FileName, Width, Height);
}

int BitmapReaderAllocationLimitMb() {
  constexpr qint64 kBytesPerPixel = 4;
  constexpr qint64 kMegabyte = 1024 * 1024;
  // 1024 at the pixel limit, plus one: 1025.
  return static_cast<int>(kMaxPicturePixels * kBytesPerPixel / kMegabyte + 1);
}

}  // namespace larkspan
