#pragma once

#include <QImage>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace larkspan {

struct TFreeDeleter {
  void operator()(void* Block) const { std::free(Block); }
};

// A finished JPEG stream in memory.
struct TJpegStream {
  std::unique_ptr<unsigned char, TFreeDeleter> Data;
  std::size_t Size = 0;
};

// Compresses a Format_BGR888 bitmap as a progressive, three-component JPEG: the library's
// defaults, Quality with baseline tables, and its simple progression script. Raises
// "JPEG error #%d" when the library fails.
TJpegStream EncodeProgressiveJpeg(const QImage& Bitmap, int Quality);

}  // namespace larkspan
