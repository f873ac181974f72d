#pragma once

// What every walker over a file's chunks, tags or pages reads through: bounded reads that hear
// a stop, and the refusal a walk raises when the file goes beyond one of its limits.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "support/Error.h"

namespace larkspan {

// The most bytes one metadata block (a profile, an Exif block, a text) may take, read or
// inflated; a larger one is not read.
constexpr qint64 kMaxMetadataBytes = qint64{16} << 20;

// Exactly Count bytes at Offset; false at the end of the file or beyond kMaxMetadataBytes.
// Raises TStopped when a stop was asked for: every walk reads here.
bool ReadAt(QIODevice& File, qint64 Offset, qint64 Count, QByteArray& Data);

// A file a walk will not go on with: its text says why ("it holds more than 100000 chunks"),
// for the message that names the photo. A walk never stops short at a limit and leaves the
// rest to a library.
class TContainerRefused : public Error {
 public:
  explicit TContainerRefused(const QString& Reason) : Error(Reason) {}
};

}  // namespace larkspan
