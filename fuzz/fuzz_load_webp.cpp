// Any bytes as a WEBP file through LoadFittedBitmap (Qt's plugin, our chunk reader, the colour
// conversion), fast and best, into a box chosen by the input.

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  return larkspan::fuzz::LoadFittedTarget(Data, Size, QStringLiteral("input.webp"));
}
