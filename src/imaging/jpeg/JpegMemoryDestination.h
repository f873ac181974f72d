#pragma once

#include "imaging/jpeg/JpegStream.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace larkspan {

// Where the library writes a stream: a malloc'd block that doubles whenever it is full, owned
// here until taken. The library keeps a pointer to the manager and a fatal error may jump out
// of it at any time, so the callbacks touch plain data only.
class TMemoryDestination {
 public:
  // Raises "Out of memory" when the first block cannot be had.
  explicit TMemoryDestination(std::size_t FirstCapacity);
  TMemoryDestination(const TMemoryDestination&) = delete;
  TMemoryDestination& operator=(const TMemoryDestination&) = delete;
  ~TMemoryDestination() { std::free(State_.Data); }

  // For jpeg_compress_struct::dest, once the compressor is created.
  jpeg_destination_mgr* Manager() { return &State_.Pub; }

  // The finished stream; the destination is empty afterwards.
  TJpegStream Take();

 private:
  struct TState {
    jpeg_destination_mgr Pub;  // first, so that the library's pointer is ours
    JOCTET* Data;
    std::size_t Capacity;
    std::size_t Size;  // bytes written, once finished
  };
  static void Start(j_compress_ptr Info);
  static boolean Grow(j_compress_ptr Info);
  static void End(j_compress_ptr Info);

  TState State_{};
};

}  // namespace larkspan
