#pragma once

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

}  // namespace larkspan
