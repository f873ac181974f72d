#pragma once

// The gallery lock as another run sees it: an exclusive flock on the gallery folder, taken by
// the test itself (header only).

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

namespace larkspan::test {

// An open descriptor of a folder (close-on-exec, so that no child of the test inherits it).
class TFolderHandle {
 public:
  explicit TFolderHandle(const QString& Folder)
      : Handle_(::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  }
  ~TFolderHandle() {
    if (Handle_ >= 0) ::close(Handle_);
  }
  TFolderHandle(const TFolderHandle&) = delete;
  TFolderHandle& operator=(const TFolderHandle&) = delete;

  // Takes the folder's lock without waiting, as a run does; false when it cannot (errno).
  bool Lock() { return Handle_ >= 0 && flock(Handle_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int Handle_;
};

// "held" when another holds the folder's lock, "free" when it could be taken (and is given
// back at once), or what went wrong.
inline std::string FolderLockState(const QString& Folder) {
  TFolderHandle Probe(Folder);
  if (Probe.Lock()) return "free";
  return errno == EWOULDBLOCK ? "held" : std::string("error: ") + std::strerror(errno);
}

}  // namespace larkspan::test
