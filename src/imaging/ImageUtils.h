#pragma once

#include <QImage>
#include <QString>

namespace larkspan {

// Loads a JPEG or Windows bitmap file fitted into MaxWidth x MaxHeight as a Format_BGR888 image.
// Fast selects the integer DCT and the bilinear resize, otherwise the accurate DCT and Lanczos3.
void LoadFittedBitmap(const QString& FileName, QImage& Bitmap, int MaxWidth, int MaxHeight,
                      bool Fast);

}  // namespace larkspan
