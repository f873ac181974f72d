// Any bytes as a HEIC, HEIF or AVIF file (libheif tells them by their content) through
// LoadFittedBitmap, fast and best, into a box chosen by the input; and through our own reader
// of its boxes for the metadata blocks, which must end in a clean Error or blocks within their
// bound.

#include <QByteArray>

#include "FuzzInput.h"
#include "imaging/HeifBoxes.h"
#include "imaging/HeifPicture.h"
#include "support/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan;
  try {
    const THeifMetadata Metadata = ReadHeifMetadata(
        QByteArray::fromRawData(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)),
        QStringLiteral("input.heic"));
    qint64 Total = 0;
    for (const QList<QByteArray>* Blocks : {&Metadata.Exif, &Metadata.Xmp})
      for (const QByteArray& Block : *Blocks) Total += Block.size();
    if (Total > kMaxHeifMetadataBytes) fuzz::Fail("metadata beyond its bound");
  } catch (const Error&) {
    // A damaged file: the picture's load below says the same.
  }
  return fuzz::LoadFittedTarget(Data, Size, QStringLiteral("input.heic"));
}
