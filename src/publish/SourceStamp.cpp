#include "publish/SourceStamp.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <QFile>

namespace larkspan {

namespace {

// Linux cannot set a birth time, so what identifies the source travels in this attribute.
// Earlier versions kept the creation time alone in "user.larkspan.created"; a file carrying
// only that has no stamp here and is made again once.
constexpr char kStampAttribute[] = "user.larkspan.source";
constexpr int kMaxStampSize = 128;
// Set on a copy made while locations were removed, to tell it from one that kept its own.
constexpr char kLocationAttribute[] = "user.larkspan.location";
constexpr char kLocationRemoved[] = "removed";
constexpr int kSteadyReadAttempts = 3;
constexpr unsigned kStampFields = STATX_INO | STATX_SIZE | STATX_BTIME | STATX_MTIME;

QByteArray TimeText(const statx_timestamp& Time) {
  return QByteArray::number(static_cast<qint64>(Time.tv_sec)) + '.' +
         QByteArray::number(Time.tv_nsec).rightJustified(9, '0');
}

// FAT and exFAT make an inode number up from where the entry lies, anew at each mount.
bool InodesLast(const struct statfs& Disk) {
  return Disk.f_type != MSDOS_SUPER_MAGIC && Disk.f_type != EXFAT_SUPER_MAGIC;
}

// "b" birth time (when kept), "i" inode (when it lasts), "s" size, "m" modification time.
QByteArray StampText(const struct statx& Info, bool WithInode) {
  QByteArray Stamp;
  Stamp.reserve(kMaxStampSize);
  if (Info.stx_mask & STATX_BTIME) Stamp += 'b' + TimeText(Info.stx_btime) + ' ';
  if (WithInode) Stamp += 'i' + QByteArray::number(qulonglong{Info.stx_ino}) + ' ';
  Stamp += 's' + QByteArray::number(qulonglong{Info.stx_size}) + " m" + TimeText(Info.stx_mtime);
  return Stamp;
}

bool StatPath(const QString& FileName, struct statx& Info, bool& WithInode) {
  const QByteArray Path = QFile::encodeName(FileName);
  struct statfs Disk {};
  if (statx(AT_FDCWD, Path.constData(), 0, kStampFields, &Info) != 0 ||
      statfs(Path.constData(), &Disk) != 0)
    return false;
  WithInode = InodesLast(Disk);
  return true;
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

QByteArray SourceStamp(const QString& FileName) {
  struct statx Info {};
  bool WithInode = false;
  return StatPath(FileName, Info, WithInode) ? StampText(Info, WithInode) : QByteArray();
}

QByteArray SourceStampOf(int Handle) {
  struct statx Info {};
  struct statfs Disk {};
  if (statx(Handle, "", AT_EMPTY_PATH, kStampFields, &Info) != 0 || fstatfs(Handle, &Disk) != 0)
    return {};
  return StampText(Info, InodesLast(Disk));
}

bool IsStampedFrom(const QString& Source, const QString& Image) {
  const QByteArray Expected = SourceStamp(Source);
  QByteArray Stamp;
  return !Expected.isEmpty() && ReadStamp(Image, Stamp) && Stamp == Expected;
}

void StampHandle(int Handle, const QByteArray& Stamp) {
  fsetxattr(Handle, kStampAttribute, Stamp.constData(), Stamp.size(), 0);
}

void MarkLocationRemoved(int Handle) {
  fsetxattr(Handle, kLocationAttribute, kLocationRemoved, sizeof kLocationRemoved - 1, 0);
}

bool LocationRemovedFrom(const QString& FileName) {
  char Buffer[sizeof kLocationRemoved];
  const ssize_t Size =
      lgetxattr(QFile::encodeName(FileName).constData(), kLocationAttribute, Buffer, sizeof Buffer);
  return Size == ssize_t{sizeof kLocationRemoved - 1} &&
         QByteArrayView(Buffer, Size) == QByteArrayView(kLocationRemoved);
}

TSourceState SourceStateOf(const QString& FileName) {
  struct statx Info {};
  bool WithInode = false;
  if (!StatPath(FileName, Info, WithInode)) return {};
  return {true, makedev(Info.stx_dev_major, Info.stx_dev_minor), Info.stx_ino,
          StampText(Info, WithInode)};
}

QByteArray ReadSteadily(const QString& SourceFile, const std::function<void()>& Read) {
  for (int Attempt = 0; Attempt < kSteadyReadAttempts; ++Attempt) {
    const TSourceState Before = SourceStateOf(SourceFile);
    Read();
    SourceWasRead(SourceFile);
    if (SourceStateOf(SourceFile) == Before) return Before.Stamp;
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
