#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace larkspan {

enum class TPictureKind { pkJpeg, pkBitmap, pkIcon, pkMetafile, pkUnknown };

// The text after the last "." of the name part (after the last "/"), as written; empty when
// the name has no dot.
QString PictureExtension(const QString& FileName);

// The reader for a file name's extension, compared without regard to case.
TPictureKind PictureKindOf(const QString& FileName);

// The whole file; raises "Cannot open file %s" when it cannot be read.
QByteArray ReadWholeFile(const QString& FileName);

// A Windows bitmap file of any bit depth as Format_BGR888; raises "Cannot open file %s" or
// "Bitmap image is not valid".
QImage ReadWindowsBitmap(const QString& FileName);

}  // namespace larkspan
