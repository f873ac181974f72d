#include "publish/StaleTemporaries.h"

#include "publish/GalleryLayout.h"
#include "support/FileLib.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QList>
#include <cstring>

namespace larkspan {

namespace {

// Removes Name from Folder when it is a plain file no writer holds: a writer keeps its
// temporary locked until it has taken its target's name.
void RemoveIfAbandoned(int Folder, const QByteArray& Name) {
  const int File =
      openat(Folder, Name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (File < 0) return;
  struct stat Info {};
  if (fstat(File, &Info) == 0 && S_ISREG(Info.st_mode) && flock(File, LOCK_EX | LOCK_NB) == 0)
    unlinkat(Folder, Name.constData(), 0);
  close(File);
}

// The folder's names that the writer gives its temporaries. Only names are read: a folder
// of thousands of photos' files asks for no file's type or state.
QList<QByteArray> TemporaryNamesIn(int Folder) {
  QList<QByteArray> Names;
  const int Listing = openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Listing < 0) return Names;
  DIR* Entries = fdopendir(Listing);
  if (!Entries) {
    close(Listing);
    return Names;
  }
  while (const dirent* Entry = readdir(Entries)) {
    if (std::strncmp(Entry->d_name, kTemporaryMarker, sizeof kTemporaryMarker - 1) == 0 &&
        IsWriterTemporaryName(QFile::decodeName(Entry->d_name)))
      Names.append(Entry->d_name);
  }
  closedir(Entries);
  return Names;
}

void RemoveFrom(const QString& Path) {
  const int Folder = open(QFile::encodeName(Path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (Folder < 0) return;
  for (const QByteArray& Name : TemporaryNamesIn(Folder)) RemoveIfAbandoned(Folder, Name);
  close(Folder);
}

}  // namespace

void RemoveStaleTemporaries(const TPublishOptions& Run) {
  for (const char* Folder : kGalleryFolders) RemoveFrom(GalleryPath(Run.DestFolder, Folder));
}

}  // namespace larkspan
