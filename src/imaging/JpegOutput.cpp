#include "imaging/JpegOutput.h"

#include <QSaveFile>

#include "imaging/ImageUtils.h"
#include "imaging/JpegEncode.h"
#include "support/Error.h"

namespace larkspan {

namespace {

// Written beside Dest and renamed over it only when complete, so a failure leaves the earlier
// file as it was and nothing half-written.
void WriteFileAtomically(const QString& Dest, const TJpegStream& Stream) {
  QSaveFile File(Dest);
  // Unbuffered, because a failed flush of buffered data does not stop QSaveFile's commit.
  if (!File.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    RaiseFmt("Cannot create file %s", Dest);
  const auto Size = static_cast<qint64>(Stream.Size);
  if (File.write(reinterpret_cast<const char*>(Stream.Data.get()), Size) != Size || !File.commit())
    RaiseFmt("Cannot create file %s", Dest);
}

}  // namespace

void SaveResizedJpeg(const QString& Source, const QString& Dest, int MaxWidth, int MaxHeight,
                     std::uint8_t Quality) {
  QImage Bitmap;
  LoadFittedBitmap(Source, Bitmap, MaxWidth, MaxHeight, false);
  WriteFileAtomically(Dest, EncodeProgressiveJpeg(Bitmap, Quality));
}

}  // namespace larkspan
