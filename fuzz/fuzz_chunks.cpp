// Any bytes through our own walkers of chunked files, without a decoder: the PNG, WebP (RIFF)
// and TIFF walks for the metadata a picture carries beside its pixels and for the bounds of its
// chunks and tags, and the PNG and WebP walks of location removal. Each must end in a clean
// Error or in what it promises: metadata blocks within their bound, a copy without location.
// A seed that must decode must pass the bounds.

#include <QBuffer>

#include "FuzzInput.h"
#include "imaging/PluginMetadata.h"
#include "support/Error.h"

namespace larkspan::fuzz {
namespace {

template <typename TWalk>
auto OverBuffer(const QByteArray& Bytes, TWalk Walk) {
  QBuffer Buffer;
  Buffer.setData(Bytes);
  if (!Buffer.open(QIODevice::ReadOnly)) Fail("cannot open the buffer");
  return Walk(Buffer);
}

void CheckMetadata(const TPictureMetadata& Metadata) {
  if (Metadata.Exif.size() > kMaxMetadataBytes + 6 || Metadata.Icc.size() > kMaxMetadataBytes)
    Fail("a metadata block beyond its bound");
}

}  // namespace
}  // namespace larkspan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan;
  using namespace larkspan::fuzz;
  const QByteArray Bytes = InputBytes(Data, Size);
  for (auto* Read : {&ReadPngMetadata, &ReadWebpMetadata, &ReadTiffMetadata})
    CheckMetadata(OverBuffer(Bytes, [Read](QIODevice& File) { return Read(File); }));
  for (auto* Problem : {&PngChunkProblem, &WebpChunkProblem, &TiffChunkProblem}) {
    const QString Found = OverBuffer(Bytes, [Problem](QIODevice& File) { return Problem(File); });
    if (!Found.isEmpty()) Refused(Found);
  }
  try {
    CheckLocationRemoval(Bytes);
  } catch (const Error&) {
    // A file location removal refuses: its picture's reader may still take it.
  }
  return 0;
}
