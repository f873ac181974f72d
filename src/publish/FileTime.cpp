/*
 * Ties a made image to its source by keeping the source's creation time as text in an extended
 * attribute of the image. The stamp is made from statx results, written by path or through an open
 * handle, and later compared byte for byte to tell whether the image is still fresh. A second
 * attribute records that locations were removed. ReadSteadily brackets a read of the source with
 * two looks at its state, so that the stamp belongs to the content read.
 */
#include "publish/FileTime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <QFile>

namespace larkspan {

namespace {

// Linux cannot set a birth time, so the source's creation time travels in this attribute.
constexpr char kStampAttribute[] = "user.larkspan.created";
// A stamp takes at most 30 bytes: 20 for a signed 64-bit number, the point and 9 digits. A longer
// attribute makes lgetxattr fail, so the file counts as unstamped.
constexpr int kMaxStampSize = 64;
// Set on a copy made while locations were removed, to tell it from one that kept its own.
constexpr char kLocationAttribute[] = "user.larkspan.location";
constexpr char kLocationRemoved[] = "removed";
constexpr int kSteadyReadAttempts = 3;

QByteArray StampText(const statx_timestamp& Time) {
  // The nanoseconds are padded to nine digits: 5 s and 42 ns give "5.000000042".
  return QByteArray::number(static_cast<qint64>(Time.tv_sec)) + '.' +
         QByteArray::number(Time.tv_nsec).rightJustified(9, '0');
}

QByteArray CreationStamp(const struct statx& Info) {
  return StampText((Info.stx_mask & STATX_BTIME) ? Info.stx_btime : Info.stx_mtime);
}

bool ReadStamp(const QString& FileName, QByteArray& Stamp) {
  char Buffer[kMaxStampSize];
  const ssize_t Size =
      lgetxattr(QFile::encodeName(FileName).constData(), kStampAttribute, Buffer, sizeof Buffer);
  if (Size < 0) return false;
  Stamp = QByteArray(Buffer, Size);
  return true;
}

TSourceReadHook& SourceReadHook() {
  static TSourceReadHook Hook;
  return Hook;
}

}  // namespace

bool ReadCreationTime(const QString& FileName, QByteArray& Stamp) {
  struct statx Info {};
  if (statx(AT_FDCWD, QFile::encodeName(FileName).constData(), 0, STATX_BTIME | STATX_MTIME,
            &Info) != 0)
    return false;
  Stamp = CreationStamp(Info);
  return true;
}

bool ReadCreationTimeOf(int Handle, QByteArray& Stamp) {
  struct statx Info {};
  // The empty path with AT_EMPTY_PATH examines the open file itself, even if its name now leads to
  // another file.
  if (statx(Handle, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &Info) != 0) return false;
  Stamp = CreationStamp(Info);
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
  lsetxattr(QFile::encodeName(TargetFile).constData(), kStampAttribute, Created.constData(),
            Created.size(), 0);
}

void StampHandle(int Handle, const QByteArray& Created) {
  fsetxattr(Handle, kStampAttribute, Created.constData(), Created.size(), 0);
}

void MarkLocationRemoved(int Handle) {
  fsetxattr(Handle, kLocationAttribute, kLocationRemoved, sizeof kLocationRemoved - 1, 0);
}

bool LocationRemovedFrom(const QString& FileName) {
  char Buffer[sizeof kLocationRemoved];
  const ssize_t Size =
      lgetxattr(QFile::encodeName(FileName).constData(), kLocationAttribute, Buffer, sizeof Buffer);
  // The size is compared first, so a failed read (-1) never reaches the view. The stored value is
  // 7 bytes, without the closing NUL.
  return Size == ssize_t{sizeof kLocationRemoved - 1} &&
         QByteArrayView(Buffer, Size) == QByteArrayView(kLocationRemoved);
}

TSourceState SourceStateOf(const QString& FileName) {
  struct statx Info {};
  if (statx(AT_FDCWD, QFile::encodeName(FileName).constData(), 0,
            STATX_INO | STATX_BTIME | STATX_MTIME, &Info) != 0)
    return {};
  return {true, makedev(Info.stx_dev_major, Info.stx_dev_minor), Info.stx_ino, CreationStamp(Info)};
}

QByteArray ReadSteadily(const QString& SourceFile, const std::function<void()>& Read) {
  for (int Attempt = 0; Attempt < kSteadyReadAttempts; ++Attempt) {
    const TSourceState Before = SourceStateOf(SourceFile);
    Read();
    // The hook runs before the second look, so a change it makes to the source causes another
    // attempt.
    SourceWasRead(SourceFile);
    // A source that cannot be examined either time gives two equal unknown states, so the loop
    // ends after one Read with an empty stamp.
    if (SourceStateOf(SourceFile) == Before) return Before.Created;
  }
  return {};
}

void SetSourceReadHook(TSourceReadHook Hook) {
  SourceReadHook() = std::move(Hook);
}

void SourceWasRead(const QString& SourceFile) {
  if (SourceReadHook()) SourceReadHook()(SourceFile);
}

}  // namespace larkspan
