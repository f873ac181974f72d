#include "publish/FileTime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <QFile>

namespace larkspan {

namespace {

// Linux cannot set a birth time, so the source's creation time travels in this attribute.
constexpr char kStampAttribute[] = "user.larkspan.created";
constexpr int kMaxStampSize = 64;

QByteArray StampText(const statx_timestamp& Time) {
  return QByteArray::number(static_cast<qint64>(Time.tv_sec)) + '.' +
         QByteArray::number(Time.tv_nsec).rightJustified(9, '0');
}

bool ReadStamp(const QString& FileName, QByteArray& Stamp) {
  char Buffer[kMaxStampSize];
  const ssize_t Size =
      getxattr(QFile::encodeName(FileName).constData(), kStampAttribute, Buffer, sizeof Buffer);
  if (Size < 0) return false;
  Stamp = QByteArray(Buffer, Size);
  return true;
}

}  // namespace

bool ReadCreationTime(const QString& FileName, QByteArray& Stamp) {
  struct statx Info {};
  if (statx(AT_FDCWD, QFile::encodeName(FileName).constData(), 0, STATX_BTIME | STATX_MTIME,
            &Info) != 0)
    return false;
  Stamp = StampText((Info.stx_mask & STATX_BTIME) ? Info.stx_btime : Info.stx_mtime);
  return true;
}

bool SameFileTime(const QString& FileA, const QString& FileB) {
  QByteArray Created;
  QByteArray Stamp;
  return ReadCreationTime(FileA, Created) && ReadStamp(FileB, Stamp) && Stamp == Created;
}

void CopyFileTime(const QString& SourceFile, const QString& TargetFile) {
  QByteArray Created;
  if (!ReadCreationTime(SourceFile, Created)) return;
  setxattr(QFile::encodeName(TargetFile).constData(), kStampAttribute, Created.constData(),
           Created.size(), 0);
}

}  // namespace larkspan
