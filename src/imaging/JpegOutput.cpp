/*
 * Fits a picture into a box and recompresses it as a JPEG, either returned as bytes or handed to
 * SaveFileData.
 */
#include "imaging/JpegOutput.h"

#include "imaging/PictureLoader.h"
#include "imaging/JpegEncode.h"
#include "support/FileLib.h"

namespace larkspan {

QByteArray ResizedJpegData(const QString& Source, int MaxWidth, int MaxHeight,
                           std::uint8_t Quality) {
  QImage Bitmap;
  LoadFittedBitmap(Source, Bitmap, MaxWidth, MaxHeight, false);
  const TJpegStream Stream = EncodeProgressiveJpeg(Bitmap, Quality);
  // The bytes are copied because Stream frees its buffer when this function returns.
  return QByteArray(reinterpret_cast<const char*>(Stream.Data.get()),
                    static_cast<qsizetype>(Stream.Size));
}

void SaveResizedJpeg(const QString& Source, const QString& Dest, int MaxWidth, int MaxHeight,
                     std::uint8_t Quality) {
  // Loading and encoding finish before SaveFileData is called, so a failure in either leaves Dest
  // untouched.
  SaveFileData(Dest, ResizedJpegData(Source, MaxWidth, MaxHeight, Quality));
}

}  // namespace larkspan
