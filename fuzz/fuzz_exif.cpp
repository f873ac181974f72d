// Any bytes as the payload of an APP1 marker: the orientation read must be one of the eight,
// and turning a picture by it must give the upright size.

#include <QImage>

#include "FuzzInput.h"
#include "imaging/base/ExifOrientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan;
  const TExifOrientation Orientation = ParseExifOrientation(Data, Size);
  if (Orientation < eoNormal || Orientation > eoRotate270) fuzz::Fail("orientation out of range");
  // Every seed is tagged with a turn.
  if (Orientation == eoNormal) fuzz::Refused(QStringLiteral("no orientation read"));
  QImage Picture(3, 2, QImage::Format_BGR888);
  Picture.fill(Qt::green);
  const QSize Upright = ApplyExifOrientation(Picture, Orientation).size();
  if (Upright != (SwapsSides(Orientation) ? QSize(2, 3) : QSize(3, 2)))
    fuzz::Fail("the turned picture has the wrong size");
  return 0;
}
