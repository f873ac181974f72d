#pragma once

#include <QByteArray>
#include <QString>

// The source stamp as the tests see it, worked out here from statx and the attribute itself,
// apart from the code that writes and compares it.
namespace larkspan::test {

// What an image made from FileName's present version must carry: "b" birth time (when the file
// system keeps one), "i" inode, "s" size, "m" modification time, times in nanoseconds. Empty
// when the file cannot be examined.
QByteArray ExpectedStamp(const QString& FileName);

// The stamp attribute Image carries (not following a link); empty when it has none.
QByteArray StampOn(const QString& Image);

// Image carries the stamp of Source's present version.
bool CarriesStampOf(const QString& Source, const QString& Image);

// Stamps Target as made from Source's present version, as a run would; a link at Target is not
// followed, and a file that takes no stamp stays without.
void StampAsMadeFrom(const QString& Source, const QString& Target);

// FileName's birth time where the file system keeps one, otherwise its modification time, as a
// text. False when the file cannot be examined.
bool ReadCreationTime(const QString& FileName, QByteArray& Created);

}  // namespace larkspan::test
