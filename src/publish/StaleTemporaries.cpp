#include "publish/StaleTemporaries.h"

#include "support/FileLib.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>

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

void RemoveFrom(const QString& Path) {
  const int Folder = open(QFile::encodeName(Path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (Folder < 0) return;
  const QStringList Names = QDir(Path).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& Name : Names) {
    if (IsWriterTemporaryName(Name)) RemoveIfAbandoned(Folder, QFile::encodeName(Name));
  }
  close(Folder);
}

}  // namespace

void RemoveStaleTemporaries(const TPublishOptions& Run) {
  for (const char* Folder : {"", "/thumbs", "/images"})
    RemoveFrom(Run.DestFolder + QLatin1String(Folder));
}

}  // namespace larkspan
