#pragma once

#include <QString>

namespace larkspan {

// Holds a gallery for one run, so that two runs never write into one gallery at once: an
// exclusive flock on the gallery folder itself, which adds nothing to the gallery. The kernel
// gives it back when the holder goes, a run that was killed included. The folder is opened
// close-on-exec, so that a program the run starts (the browser showing the index page) does not
// keep the gallery held.
class TGalleryLock {
 public:
  TGalleryLock() = default;
  ~TGalleryLock();
  TGalleryLock(const TGalleryLock&) = delete;
  TGalleryLock& operator=(const TGalleryLock&) = delete;

  // Takes the gallery Folder, the folder named as the run names it; raises "The gallery %s is
  // being published by another run." with Folder when another holds it, and "The gallery %s
  // cannot be locked: the folder cannot be read." when it cannot be opened (no read permission).
  // A folder on a file system without locks is published unheld, as before there were locks.
  void Take(const QString& Folder);
  // Gives the gallery back now.
  void Release();
  bool Held() const { return Handle_ >= 0; }

 private:
  int Handle_ = -1;
};

}  // namespace larkspan
