#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>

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
// is false: it is then refused as well.
void OpenRegularFile(QFile& File, const QString& FileName, bool WaitForLease = true);

// Copies the whole of Source into Dest, created or replaced atomically: on failure Dest
// stays as it was. Copying a file onto itself (under any path) is refused. A failure to
// create or write Dest (a full disk included) raises "Cannot create file" with Dest.
void CopyFileData(const QString& Source, const QString& Dest);

// Writes Data as the whole content of Dest, created or replaced atomically; any failure
// raises "Cannot create file" with Dest, which then stays as it was.
void SaveFileData(const QString& Dest, const QByteArray& Data);

}  // namespace larkspan
