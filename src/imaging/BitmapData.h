#pragma once

#include <QIODevice>

namespace larkspan {

// Raises "Bitmap image is not valid" unless the Windows bitmap file open in File holds all the
// pixel data its header declares: for uncompressed pixels, every row (stride x height bytes
// from where the pixels start); for run-length coded ones, a stream that reaches its end
// code or its last row before the file ends. The bitmap reader would otherwise fill what is
// missing with black. A header it cannot make sense of is left to the reader, which refuses
// it. Leaves File at its start.
void CheckBitmapData(QIODevice& File);

// The bytes from the start of a Windows bitmap file that DeclaredBitmapPixels reads.
constexpr qint64 kBitmapHeadersBytes = 54;

// Width x height as the headers at the start of a Windows bitmap file declare them; 0 when
// they make no sense.
qint64 DeclaredBitmapPixels(const QByteArray& FileStart);

}  // namespace larkspan
