#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <functional>

namespace larkspan {

// A file's creation time as a stamp text: its birth time where the file system keeps one,
// otherwise its last-modification time. A link is followed (a photo may be one). False when
// the file cannot be examined.
bool ReadCreationTime(const QString& FileName, QByteArray& Stamp);

// The same of an open file: what the content read through Handle was made with.
bool ReadCreationTimeOf(int Handle, QByteArray& Stamp);

// True only when FileA's creation time can be read and FileB carries a stamp equal to it.
// FileB is read without following a link: a link never carries a stamp.
bool SameFileTime(const QString& FileA, const QString& FileB);

// Stamps TargetFile with SourceFile's creation time; fails silently (a file system without
// user extended attributes keeps no stamp, so the file counts as stale next time). A link at
// TargetFile is not followed.
void CopyFileTime(const QString& SourceFile, const QString& TargetFile);

// Stamps the open file Handle with the creation time Created; fails silently as CopyFileTime.
void StampHandle(int Handle, const QByteArray& Created);

// Whether a photo's copy was made with its location removed is recorded on the copy, set on
// the open file in the step that stamps it. LocationRemovedFrom reads the record without
// following a link (a link carries none); a file without it, as every copy made before there
// was a choice, counts as made with its location kept.
void MarkLocationRemoved(int Handle);
bool LocationRemovedFrom(const QString& FileName);

// Which file a source's path names, and its creation time: while it stays the same, what was
// read through the path is what the stamp describes.
struct TSourceState {
  bool Known = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  QByteArray Created;
  bool operator==(const TSourceState&) const = default;
};
TSourceState SourceStateOf(const QString& FileName);

// Calls Read, which reads SourceFile, again until SourceFile stayed the same file with the
// same creation time all along, a few times at most. Returns the creation stamp of what the
// last Read read, or empty when the source kept changing or cannot be examined (the image
// then goes without a stamp and is made again next time).
QByteArray ReadSteadily(const QString& SourceFile, const std::function<void()>& Read);

// For tests: Hook is called with a source's path each time the content of an image has been
// read from it, before the stamp is settled, on the thread that read it.
using TSourceReadHook = std::function<void(const QString& SourceFile)>;
void SetSourceReadHook(TSourceReadHook Hook);
void SourceWasRead(const QString& SourceFile);

}  // namespace larkspan
