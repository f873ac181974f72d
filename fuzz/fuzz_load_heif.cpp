// Any bytes as a HEIC, HEIF or AVIF file (libheif tells them by their content) through
// LoadFittedBitmap, fast and best, into a box chosen by the input.

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  return larkspan::fuzz::LoadFittedTarget(Data, Size, QStringLiteral("input.heic"));
}
