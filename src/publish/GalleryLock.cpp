#include "publish/GalleryLock.h"

#include "support/Error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>

namespace larkspan {

TGalleryLock::~TGalleryLock() {
  Release();
}

void TGalleryLock::Take(const QString& Folder) {
  Release();
  const int Handle =
      ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // flock needs a descriptor open for reading (not O_PATH), and a lock file would add a file
  // the gallery never had: a folder this user cannot read cannot be held, so it is not
  // published at all rather than published unheld.
  if (Handle < 0) RaiseFmt("The gallery %s cannot be locked: the folder cannot be read.", Folder);
  if (flock(Handle, LOCK_EX | LOCK_NB) == 0) {
    Handle_ = Handle;
    return;
  }
  const int Failure = errno;
  ::close(Handle);
  if (Failure == EWOULDBLOCK) RaiseFmt("The gallery %s is being published by another run.", Folder);
}

void TGalleryLock::Release() {
  if (Handle_ < 0) return;
  ::close(Handle_);  // gives the lock back with the last descriptor of the open folder
  Handle_ = -1;
}

}  // namespace larkspan
