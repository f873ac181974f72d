// Any bytes as a JPEG file through LoadFittedBitmap, fast and best, into a box chosen by
// the input.

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan::fuzz;
  const QString File = WriteInput(Data, Size, QStringLiteral("input.jpg"));
  const TBox Box = BoxFor(Data, Size);
  if (!QuickToDecode(File, Box)) return -1;  // not added to the corpus
  LoadAndCheck(File, Box, true);
  LoadAndCheck(File, Box, false);
  return 0;
}
