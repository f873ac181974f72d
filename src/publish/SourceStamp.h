#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <functional>

namespace larkspan {

// The stamp an image made from a source carries: which version of the source it was made
// from. Files unpacked or copied together share a birth time, so the stamp also holds the
// source's inode, size and modification time (nanoseconds), and an image is fresh only when
// all of them match. A photo moved within its file system keeps them; one replaced, copied or
// edited does not. The device number is left out (it changes when a drive is plugged in
// again, and on btrfs subvolumes and NFS), and so is the inode on file systems that make
// inode numbers up at each mount (FAT, exFAT: memory cards). Empty when the file cannot be
// examined. A link is followed.
QByteArray SourceStamp(const QString& FileName);

// The same of an open file: what the content read through Handle was made of.
QByteArray SourceStampOf(int Handle);

// True only when Source's stamp can be read and Image carries a stamp equal to it: Image was
// made from this very version of Source. Image is read without following a link: a link never
// carries a stamp. Stamps of earlier versions, which held the creation time alone, never match,
// so their images are made once again.
bool IsStampedFrom(const QString& Source, const QString& Image);

// Stamps the open file Handle with Stamp (a SourceStamp); fails silently (a file system without
// user extended attributes keeps no stamp, so the file counts as stale next time).
void StampHandle(int Handle, const QByteArray& Stamp);

// Whether a photo's copy was made with its location removed is recorded on the copy, set on
// the open file in the step that stamps it. LocationRemovedFrom reads the record without
// following a link (a link carries none); a file without it, as every copy made before there
// was a choice, counts as made with its location kept.
void MarkLocationRemoved(int Handle);
bool LocationRemovedFrom(const QString& FileName);

// Which file a source's path names, and its stamp: while it stays the same, what was read
// through the path is what the stamp describes.
struct TSourceState {
  bool Known = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  QByteArray Stamp;
  bool operator==(const TSourceState&) const = default;
};
TSourceState SourceStateOf(const QString& FileName);

// Calls Read, which reads SourceFile, again until SourceFile stayed the same file with the
// same stamp all along, a few times at most. Returns the stamp of what the last Read read, or empty
// when the source kept changing or cannot be examined (the image then goes without a stamp and is
// made again next time).
QByteArray ReadSteadily(const QString& SourceFile, const std::function<void()>& Read);

// For tests: Hook is called with a source's path each time the content of an image has been
// read from it, before the stamp is settled, on the thread that read it.
using TSourceReadHook = std::function<void(const QString& SourceFile)>;
void SetSourceReadHook(TSourceReadHook Hook);
void SourceWasRead(const QString& SourceFile);

}  // namespace larkspan
