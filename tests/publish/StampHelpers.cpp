/*
 * Works out a source's stamp from one statx call and compares it, as exact text, with the extended
 * attribute on an image. Sources are examined through links, while the attribute is read and set
 * on the link itself.
 */
#include "StampHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <QFile>

namespace larkspan::test {

namespace {

constexpr char kStampName[] = "user.larkspan.source";

bool Examine(const QString& FileName, struct statx& Info) {
  return statx(AT_FDCWD, QFile::encodeName(FileName).constData(), 0,
               STATX_BTIME | STATX_INO | STATX_SIZE | STATX_MTIME, &Info) == 0;
}

QByteArray Nanoseconds(const statx_timestamp& Time) {
  // Padding keeps the fraction nine digits long: 5 s and 42 ns give "5.000000042", not "5.42".
  return QByteArray::number(static_cast<qint64>(Time.tv_sec)) + '.' +
         QByteArray::number(Time.tv_nsec).rightJustified(9, '0');
}

}  // namespace

QByteArray ExpectedStamp(const QString& FileName) {
  struct statx Info {};
  if (!Examine(FileName, Info)) return {};
  QByteArray Stamp;
  // The mask tells whether the file system supplied a birth time; without one the stamp starts at
  // the inode.
  if (Info.stx_mask & STATX_BTIME) Stamp += 'b' + Nanoseconds(Info.stx_btime) + ' ';
  Stamp += 'i' + QByteArray::number(qulonglong{Info.stx_ino});
  Stamp += " s" + QByteArray::number(qulonglong{Info.stx_size});
  Stamp += " m" + Nanoseconds(Info.stx_mtime);
  return Stamp;
}

QByteArray StampOn(const QString& Image) {
  char Buffer[256];
  const ssize_t Size =
      lgetxattr(QFile::encodeName(Image).constData(), kStampName, Buffer, sizeof Buffer);
  // A value longer than the buffer also fails the call, and so reads as no stamp.
  return Size < 0 ? QByteArray() : QByteArray(Buffer, Size);
}

bool CarriesStampOf(const QString& Source, const QString& Image) {
  const QByteArray Expected = ExpectedStamp(Source);
  // Without the empty check, a missing source would match an unstamped image.
  return !Expected.isEmpty() && StampOn(Image) == Expected;
}

void StampAsMadeFrom(const QString& Source, const QString& Target) {
  const QByteArray Stamp = ExpectedStamp(Source);
  if (Stamp.isEmpty()) return;
  lsetxattr(QFile::encodeName(Target).constData(), kStampName, Stamp.constData(), Stamp.size(), 0);
}

bool ReadCreationTime(const QString& FileName, QByteArray& Created) {
  struct statx Info {};
  if (!Examine(FileName, Info)) return false;
  Created = Nanoseconds((Info.stx_mask & STATX_BTIME) ? Info.stx_btime : Info.stx_mtime);
  return true;
}

}  // namespace larkspan::test
