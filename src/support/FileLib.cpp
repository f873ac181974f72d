#include "support/FileLib.h"

#include "support/Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>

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

// A file written under a temporary name in the target's folder and renamed over the target
// only when complete; dropping it unfinished leaves the target as it was.
class TAtomicWriter {
 public:
  // Unbuffered, because a failed flush of buffered data does not stop QSaveFile's commit.
  explicit TAtomicWriter(const QString& Path) : File_(Path) {
    if (!File_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
      RaiseFmt("Cannot create file %s", Path);
  }

  bool Write(const char* Data, qint64 Size) { return File_.write(Data, Size) == Size; }

  bool Commit() { return File_.commit(); }

 private:
  QSaveFile File_;
};

// Replacing a file with itself would first empty it: catch every path to the same file.
bool IsSameFile(const QFile& Source, const QString& Dest) {
  struct stat SourceStat {};
  struct stat DestStat {};
  if (fstat(Source.handle(), &SourceStat) != 0) return false;
  if (stat(QFile::encodeName(Dest).constData(), &DestStat) != 0) return false;
  return SourceStat.st_dev == DestStat.st_dev && SourceStat.st_ino == DestStat.st_ino;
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

// Opens Path without waiting on a pipe for a writer that may never come. A regular file that
// another program holds a lease on (a file server) refuses such an open: it is opened again
// the normal way, which waits for the lease to be given up, as every other program does.
int OpenWithoutWaiting(const QByteArray& Path, bool WaitForLease) {
  const int Handle = ::open(Path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat Info {};
  if (Handle >= 0 || !WaitForLease || errno != EWOULDBLOCK || stat(Path.constData(), &Info) != 0 ||
      !S_ISREG(Info.st_mode)) {
    return Handle;
  }
  return ::open(Path.constData(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

void OpenRegularFile(QFile& File, const QString& FileName, bool WaitForLease) {
  const int Handle = OpenWithoutWaiting(QFile::encodeName(FileName), WaitForLease);
  if (Handle < 0) RaiseFmt("Cannot open file %s", FileName);
  struct stat Info {};
  const bool Regular = fstat(Handle, &Info) == 0 && S_ISREG(Info.st_mode);
  const int Flags = Regular ? fcntl(Handle, F_GETFL) : -1;
  if (Flags < 0 || fcntl(Handle, F_SETFL, Flags & ~O_NONBLOCK) != 0 ||
      !File.open(Handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(Handle);
    RaiseFmt("Cannot open file %s", FileName);
  }
}

void CopyFileData(const QString& Source, const QString& Dest) {
  QFile Input;
  OpenRegularFile(Input, Source);
  if (IsSameFile(Input, Dest)) RaiseFmt("Cannot create file %s", Dest);
  TAtomicWriter Output(Dest);
  QByteArray Block(kCopyBlockSize, Qt::Uninitialized);
  for (;;) {
    const qint64 Count = Input.read(Block.data(), Block.size());
    if (Count < 0) throw Error(QStringLiteral("Stream read error"));
    if (Count == 0) break;
    // A full disk names the file that could not be made, as the other writers do.
    if (!Output.Write(Block.constData(), Count)) RaiseFmt("Cannot create file %s", Dest);
  }
  if (!Output.Commit()) RaiseFmt("Cannot create file %s", Dest);
}

void SaveFileData(const QString& Dest, const QByteArray& Data) {
  TAtomicWriter Output(Dest);
  if (!Output.Write(Data.constData(), Data.size()) || !Output.Commit())
    RaiseFmt("Cannot create file %s", Dest);
}

}  // namespace larkspan
