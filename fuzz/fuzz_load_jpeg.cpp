// Any bytes as a JPEG file through LoadFittedBitmap, fast and best, and through the preview's
// load, into a box chosen by the input. Where the preview's own decoder of the DC scans
// serves, its picture must be the library's of the same DC scans written as baseline.

#include <QSize>

#include "FuzzInput.h"
#include "imaging/jpeg/JpegDcDecode.h"
#include "imaging/jpeg/JpegSavedMarkers.h"
#include "imaging/jpeg/JpegTranscode.h"
#include "support/Error.h"

namespace larkspan::fuzz {
namespace {

// Data's picture at the scale for the box, set up as the preview sets the decoder up: by the
// DC planes when Planes, else by the library from the DC scans' baseline stream.
QImage DecodeForPreview(const QByteArray& Data, TBox Box, bool Planes) {
  TJpegDecoder Decoder(Data);
  Decoder.SelectQuality(true);
  SelectUprightScale(Decoder, JpegExifOrientation(Decoder.Header()), Box.Width, Box.Height);
  if (Planes) return DecodeDcScans(Decoder, Data);
  QImage Picture = Decoder.Decode();
  if (Decoder.Damaged()) Fail("the library found damage the DC planes passed over");
  return Picture;
}

void CompareDcPlanes(const QByteArray& Data, TBox Box) {
  QImage Own;
  try {
    Own = DecodeForPreview(Data, Box, true);
  } catch (const Error&) {
    return;  // the header: refused alike on both ways
  }
  if (Own.isNull()) return;
  try {
    const QByteArray Stream = DcScansForBox(Data, QSize(Box.Width, Box.Height));
    if (Stream.isEmpty()) Fail("the DC planes served scans the library's way does not take");
    if (DecodeForPreview(Stream, Box, false) != Own) Fail("the DC planes differ from the library");
  } catch (const Error&) {
    Fail("the library's way failed where the DC planes served");
  }
}

}  // namespace
}  // namespace larkspan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan::fuzz;
  const QString File = WriteInput(Data, Size, QStringLiteral("input.jpg"));
  const TBox Box = BoxFor(Data, Size);
  LoadAndCheck(File, Box, true);
  LoadAndCheck(File, Box, false);
  PreviewAndCheck(File, Box);
  CompareDcPlanes(QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)),
                  Box);
  return 0;
}
