#pragma once

#include <QByteArray>
#include <QFile>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

// Kinds of folder entries that TFileFolder lists; a hidden entry needs ffHidden as well.
enum TFileFlag : std::uint8_t { ffFiles = 1, ffFolders = 2, ffHidden = 4 };

// The full paths of a folder's entries, sorted by name ignoring case (ties by exact name),
// so that every machine lists a folder the same way. Hidden means the name begins with ".".
class TFileFolder : public QStringList {
 public:
  TFileFolder(const QString& Folder, std::uint8_t Flags);

  // Appends the matching entries of Folder after the items already listed.
  void ReadFolder(const QString& Folder, std::uint8_t Flags);

  // The folder last listed, exactly as it was passed in.
  const QString& Folder() const { return Folder_; }

 private:
  QString Folder_;
};

// Adds "/" to Path when its last character is not "/".
QString AddSlash(const QString& Path);

// Opens FileName for reading when it is a regular file once links are followed. Anything
// else (a pipe, a device, a socket, a folder) raises "Cannot open file %s" at once: the file
// is opened without waiting for a writer, checked, and only then read normally. A file that
// another program holds a lease on is waited for as any program waits, unless WaitForLease
// is false: it is then refused as well. A stop (StopRequested) ends the wait: TStopped.
// Every file the program reads is opened here (or by CopyFileData, which does the same).
void OpenRegularFile(QFile& File, const QString& FileName, bool WaitForLease = true);

// Every file this program writes takes, while it is written, a hidden name beside its target
// made of this marker and six random letters or digits: no person names a file so, and no
// gallery file is hidden, so leftovers of a killed run can be told from the user's files.
inline constexpr char kTemporaryMarker[] = ".larkspan-tmp-";

// True when Name is one the atomic writer gives its temporaries.
bool IsWriterTemporaryName(const QString& Name);

// A file written under a temporary name in its target's folder and renamed over the target
// only when complete; dropped unfinished, the temporary goes and the target stays as it was.
// The temporary is created anew (never through a link or over an existing file) with the mode
// of a plain new file, 0666 less the umask. The rename replaces the target's name itself: a
// link there is replaced, and the file it points to is never opened. Links to the target's
// folder are followed. A read-only file at the target (no write bit, or none for this user) is
// kept: it could not be truncated, so it is not replaced either.
class TAtomicFile {
 public:
  // Raises "Cannot create file" with Path when the temporary cannot be made or the target is a
  // read-only file.
  explicit TAtomicFile(const QString& Path);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Raises "Cannot create file" with the target's path when not every byte could be written
  // (a full disk, a file size limit).
  void Write(const char* Data, qint64 Size);

  // The temporary's descriptor, to give it attributes before it takes the target's name.
  int Handle() const { return File_; }

  // Flushes the data to the disk, so that the temporary may wait complete for its rename.
  // Raises as Write.
  void Flush();

  // Flushes the data to the disk, unless Flush did, and renames the temporary over the target.
  // Raises as Write, leaving the target as it was.
  void Commit();

 private:
  QString Path_;     // the target, as the messages name it
  QByteArray Name_;  // the target's name in its folder
  int Folder_ = -1;
  int File_ = -1;
  QByteArray TemporaryName_;
  bool Flushed_ = false;
};

// Called with the open source and the finished copy just before the copy takes its name.
using TFinishCopy = std::function<void(int SourceHandle, int DestHandle)>;

// Copies the whole of Source into Dest, created or replaced atomically (TAtomicFile): on
// failure Dest stays as it was. A stop (StopRequested) ends the copy between blocks of 64 KB,
// its temporary removed: TStopped. Copying a file onto itself (under any path, a hard link
// included) is refused; a link at Dest is not its target, and is replaced. A failure to
// create or write Dest (a full disk included) raises "Cannot create file" with Dest.
void CopyFileData(const QString& Source, const QString& Dest, const TFinishCopy& Finish = {});

// CopyFileData up to the rename: the complete copy, finished and flushed, in a temporary beside
// Dest, which takes Dest's name when committed and goes when dropped. Raises as CopyFileData.
std::unique_ptr<TAtomicFile> CopyToTemporary(const QString& Source, const QString& Dest,
                                             const TFinishCopy& Finish = {});

// Called with the finished file just before it takes its name.
using TFinishFile = std::function<void(int Handle)>;

// Writes Data as the whole content of Dest, created or replaced atomically (TAtomicFile); any
// failure raises "Cannot create file" with Dest, which then stays as it was.
void SaveFileData(const QString& Dest, const QByteArray& Data, const TFinishFile& Finish = {});

// SaveFileData up to the rename: Data, finished, in a temporary beside Dest, which takes Dest's
// name when committed and goes when dropped.
std::unique_ptr<TAtomicFile> SaveToTemporary(const QString& Dest, const QByteArray& Data,
                                             const TFinishFile& Finish = {});

// A file by its device and inode, whatever its names.
using TFileId = QPair<quint64, quint64>;

// The file at Path, links followed (Follow) or not; nothing when there is none.
std::optional<TFileId> FileIdAt(const QString& Path, bool Follow);

// True when Path names, without following a link there, the very file open as Handle.
bool IsSameFileAs(int Handle, const QString& Path);

}  // namespace larkspan
