#pragma once

#include "imaging/jpeg/JpegStream.h"

#include <QImage>

namespace larkspan {

// Compresses a Format_BGR888 bitmap as a progressive, three-component JPEG: the library's
// defaults, Quality with baseline tables, and its simple progression script. Raises
// "JPEG error #%d" when the library fails.
TJpegStream EncodeProgressiveJpeg(const QImage& Bitmap, int Quality);

}  // namespace larkspan
