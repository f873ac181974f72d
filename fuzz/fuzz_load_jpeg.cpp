// Any bytes as a JPEG file through LoadFittedBitmap, fast and best, and through the preview's
// load, into a box chosen by the input. Where the preview's own decoder of the DC scans
// serves, its picture must be the library's of the same DC scans written as baseline.

#include <QByteArray>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan::fuzz;
  const QString File = WriteInput(Data, Size, QStringLiteral("input.jpg"));
  const TBox Box = BoxFor(Data, Size);
  LoadAndCheck(File, Box, true);
  LoadAndCheck(File, Box, false);
  PreviewAndCheck(File, Box);
  CompareDcPlanes(InputBytes(Data, Size), Box);
  return 0;
}
