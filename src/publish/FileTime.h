#pragma once

#include <QByteArray>
#include <QString>

namespace larkspan {

// A file's creation time as a stamp text: its birth time where the file system keeps one,
// otherwise its last-modification time. False when the file cannot be examined.
bool ReadCreationTime(const QString& FileName, QByteArray& Stamp);

// True only when FileA's creation time can be read and FileB carries a stamp equal to it.
bool SameFileTime(const QString& FileA, const QString& FileB);

// Stamps TargetFile with SourceFile's creation time; fails silently (a file system without
// user extended attributes keeps no stamp, so the file counts as stale next time).
void CopyFileTime(const QString& SourceFile, const QString& TargetFile);

}  // namespace larkspan
