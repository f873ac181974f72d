#pragma once

#include <jpeglib.h>
#include <cstddef>
#include <cstdio>

namespace larkspan {

// Own a library object, so that it is released on every way out, a header that fails to parse
// included; destroying one that was never created does nothing.
struct TDecompressObject {
  jpeg_decompress_struct Info{};
  TDecompressObject() = default;
  TDecompressObject(const TDecompressObject&) = delete;
  TDecompressObject& operator=(const TDecompressObject&) = delete;
  ~TDecompressObject() { jpeg_destroy_decompress(&Info); }
};

struct TCompressObject {
  jpeg_compress_struct Info{};
  TCompressObject() = default;
  TCompressObject(const TCompressObject&) = delete;
  TCompressObject& operator=(const TCompressObject&) = delete;
  ~TCompressObject() { jpeg_destroy_compress(&Info); }
};

}  // namespace larkspan
