#include "support/FileLib.h"

#include "support/Error.h"
#include "support/FileHandle.h"
#include "support/StopToken.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace larkspan {

namespace {

constexpr qint64 kCopyBlockSize = 64 * 1024;

bool PassesFlags(const QFileInfo& Entry, std::uint8_t Flags) {
  const bool IsFolder = Entry.isDir();
  const bool IsHidden = Entry.fileName().startsWith(u'.');
  return ((Flags & ffFiles) || IsFolder) && ((Flags & ffFolders) || !IsFolder) &&
         ((Flags & ffHidden) || !IsHidden);
}

bool NameBefore(const QString& A, const QString& B) {
  const int Order = QString::compare(A, B, Qt::CaseInsensitive);
  return Order != 0 ? Order < 0 : A < B;
}

constexpr int kTemporaryLetters = 6;
constexpr int kTemporaryAttempts = 100;

QByteArray RandomTemporaryName() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray Name(kTemporaryMarker);
  for (int i = 0; i < kTemporaryLetters; ++i)
    Name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
  return Name;
}

// The folder part and the name part of Path.
void SplitPath(const QString& Path, QByteArray& Folder, QByteArray& Name) {
  const qsizetype Slash = Path.lastIndexOf(u'/');
  Folder = Slash < 0 ? QByteArray(".") : QFile::encodeName(Slash == 0 ? "/" : Path.left(Slash));
  Name = QFile::encodeName(Path.mid(Slash + 1));
}

bool WriteAll(int Handle, const char* Data, qint64 Size) {
  while (Size > 0) {
    const ssize_t Count = write(Handle, Data, static_cast<size_t>(Size));
    if (Count < 0 && errno == EINTR) continue;
    if (Count <= 0) return false;
    Data += Count;
    Size -= Count;
  }
  return true;
}

ssize_t ReadSome(int Handle, char* Data, qint64 Size) {
  for (;;) {
    const ssize_t Count = read(Handle, Data, static_cast<size_t>(Size));
    if (Count >= 0 || errno != EINTR) return Count;
  }
}

}  // namespace

TFileFolder::TFileFolder(const QString& Folder, std::uint8_t Flags) {
  ReadFolder(Folder, Flags);
}

void TFileFolder::ReadFolder(const QString& Folder, std::uint8_t Flags) {
  Folder_ = Folder;
  const QDir Dir(Folder + u'/');
  const QFileInfoList Entries = Dir.entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
  QStringList Names;
  for (const QFileInfo& Entry : Entries) {
    if (PassesFlags(Entry, Flags)) Names.append(Entry.fileName());
  }
  std::sort(Names.begin(), Names.end(), NameBefore);
  const QString Prefix = AddSlash(Folder);
  for (const QString& Name : Names) append(Prefix + Name);
}

QString AddSlash(const QString& Path) {
  return Path.endsWith(u'/') ? Path : Path + u'/';
}

namespace {

// How often a file under another program's lease is tried again: the kernel ends the lease
// within its break time (45 s by default), and a stop is heard within this much.
constexpr auto kLeaseRetry = std::chrono::milliseconds(20);

// Opens Path without waiting on a pipe for a writer that may never come. A regular file that
// another program holds a lease on (a file server) refuses such an open, and the refusal asks
// the holder to give the lease up: the open is tried again until it does or the kernel ends
// the lease, as every other program waits, unless a stop is asked for meanwhile (TStopped).
int OpenWithoutWaiting(const QByteArray& Path, bool WaitForLease) {
  for (;;) {
    const int Handle = ::open(Path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat Info {};
    if (Handle >= 0 || !WaitForLease || errno != EWOULDBLOCK ||
        stat(Path.constData(), &Info) != 0 || !S_ISREG(Info.st_mode)) {
      return Handle;
    }
    RaiseIfStopRequested();
    std::this_thread::sleep_for(kLeaseRetry);
  }
}

// A blocking descriptor of FileName when it is a regular file once links are followed.
int OpenRegularHandle(const QString& FileName, bool WaitForLease) {
  const int Handle = OpenWithoutWaiting(QFile::encodeName(FileName), WaitForLease);
  if (Handle < 0) RaiseFmt("Cannot open file %s", FileName);
  struct stat Info {};
  const bool Regular = fstat(Handle, &Info) == 0 && S_ISREG(Info.st_mode);
  const int Flags = Regular ? fcntl(Handle, F_GETFL) : -1;
  if (Flags < 0 || fcntl(Handle, F_SETFL, Flags & ~O_NONBLOCK) != 0) {
    ::close(Handle);
    RaiseFmt("Cannot open file %s", FileName);
  }
  return Handle;
}

// True when Name in Folder is a file the user made read-only: truncating it would fail, so
// replacing it must too. A link there is not its target and is replaced.
bool IsReadOnlyFile(int Folder, const QByteArray& Name) {
  struct stat Info {};
  if (fstatat(Folder, Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(Info.st_mode))
    return false;
  // No write bit at all holds even for the superuser, as a read-only attribute would.
  return (Info.st_mode & 0222) == 0 || faccessat(Folder, Name.constData(), W_OK, AT_EACCESS) != 0;
}

}  // namespace

void OpenRegularFile(QFile& File, const QString& FileName, bool WaitForLease) {
  const int Handle = OpenRegularHandle(FileName, WaitForLease);
  if (!File.open(Handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(Handle);
    RaiseFmt("Cannot open file %s", FileName);
  }
}

bool IsWriterTemporaryName(const QString& Name) {
  const QLatin1String Marker(kTemporaryMarker);
  if (Name.size() != Marker.size() + kTemporaryLetters || !Name.startsWith(Marker)) return false;
  for (const QChar Ch : Name.mid(Marker.size())) {
    if (!(Ch >= u'A' && Ch <= u'Z') && !(Ch >= u'a' && Ch <= u'z') && !(Ch >= u'0' && Ch <= u'9'))
      return false;
  }
  return true;
}

TAtomicFile::TAtomicFile(const QString& Path) : Path_(Path) {
  QByteArray Folder;
  SplitPath(Path, Folder, Name_);
  if (Name_.isEmpty()) RaiseFmt("Cannot create file %s", Path);
  Folder_ = open(Folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (Folder_ < 0) RaiseFmt("Cannot create file %s", Path);
  if (IsReadOnlyFile(Folder_, Name_)) {
    close(Folder_);
    RaiseFmt("Cannot create file %s", Path);
  }
  for (int Attempt = 0; Attempt < kTemporaryAttempts && File_ < 0; ++Attempt) {
    TemporaryName_ = RandomTemporaryName();
    File_ = openat(Folder_, TemporaryName_.constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (File_ < 0 && errno != EEXIST) break;
  }
  if (File_ < 0) {
    close(Folder_);
    RaiseFmt("Cannot create file %s", Path);
  }
  // Held while the temporary exists, so that a run clearing leftovers passes over it.
  flock(File_, LOCK_EX);
}

TAtomicFile::~TAtomicFile() {
  if (File_ >= 0) {
    unlinkat(Folder_, TemporaryName_.constData(), 0);
    close(File_);
  }
  close(Folder_);
}

void TAtomicFile::Write(const char* Data, qint64 Size) {
  if (!WriteAll(File_, Data, Size)) RaiseFmt("Cannot create file %s", Path_);
}

void TAtomicFile::Flush() {
  if (fsync(File_) != 0) RaiseFmt("Cannot create file %s", Path_);
  Flushed_ = true;
}

void TAtomicFile::Commit() {
  if (!Flushed_) Flush();
  if (renameat(Folder_, TemporaryName_.constData(), Folder_, Name_.constData()) != 0)
    RaiseFmt("Cannot create file %s", Path_);
  close(File_);
  File_ = -1;
}

std::optional<TFileId> FileIdAt(const QString& Path, bool Follow) {
  struct stat Info {};
  const QByteArray Name = QFile::encodeName(Path);
  if ((Follow ? stat(Name.constData(), &Info) : lstat(Name.constData(), &Info)) != 0) return {};
  return TFileId{static_cast<quint64>(Info.st_dev), static_cast<quint64>(Info.st_ino)};
}

bool IsSameFileAs(int Handle, const QString& Path) {
  struct stat HandleStat {};
  if (fstat(Handle, &HandleStat) != 0) return false;
  const TFileId Open{static_cast<quint64>(HandleStat.st_dev),
                     static_cast<quint64>(HandleStat.st_ino)};
  return FileIdAt(Path, false) == Open;
}

std::unique_ptr<TAtomicFile> CopyToTemporary(const QString& Source, const QString& Dest,
                                             const TFinishCopy& Finish) {
  const TFileHandle Input(OpenRegularHandle(Source, true));
  // Replacing a file with itself would lose it: catch every name of the same file.
  if (IsSameFileAs(Input.Get(), Dest)) RaiseFmt("Cannot create file %s", Dest);
  auto Output = std::make_unique<TAtomicFile>(Dest);
  QByteArray Block(kCopyBlockSize, Qt::Uninitialized);
  for (;;) {
    // A stop ends the copy between blocks; dropping Output removes the temporary.
    RaiseIfStopRequested();
    const ssize_t Count = ReadSome(Input.Get(), Block.data(), Block.size());
    if (Count < 0) throw Error(QStringLiteral("Stream read error"));
    if (Count == 0) break;
    Output->Write(Block.constData(), Count);
  }
  if (Finish) Finish(Input.Get(), Output->Handle());
  Output->Flush();
  return Output;
}

void CopyFileData(const QString& Source, const QString& Dest, const TFinishCopy& Finish) {
  CopyToTemporary(Source, Dest, Finish)->Commit();
}

std::unique_ptr<TAtomicFile> SaveToTemporary(const QString& Dest, const QByteArray& Data,
                                             const TFinishFile& Finish) {
  auto Output = std::make_unique<TAtomicFile>(Dest);
  Output->Write(Data.constData(), Data.size());
  if (Finish) Finish(Output->Handle());
  return Output;
}

void SaveFileData(const QString& Dest, const QByteArray& Data, const TFinishFile& Finish) {
  SaveToTemporary(Dest, Data, Finish)->Commit();
}

}  // namespace larkspan
