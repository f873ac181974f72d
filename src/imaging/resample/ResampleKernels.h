#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/resample/ImageResize.h"

namespace larkspan {

// The inner loops of the filtered resampler, one set per instruction set. Each set lives in a
// file of its own, compiled for that instruction set, and so takes only plain views here: no
// library template is instantiated there, since the linker could otherwise hand the wider
// instruction set's copy of a shared inline function to every caller.
//
// Every kernel keeps the exact arithmetic of one pixel byte: a float sum per channel, the taps
// added in list order, the product and each addition rounded to float (these files are compiled
// with -ffp-contract=off, so no multiply-add is fused). Speed comes only from filling vector lanes
// with independent sums: several rows at once in the horizontal pass, and consecutive bytes of a
// row in the vertical pass.

// One tap list.
struct TTapSpan {
  const TFilterTap* Taps;
  std::int32_t Count;
};

// Rows of 3-byte pixels. Rows of the intermediate buffer are padded: Stride is a multiple of
// kRowAlignment and exceeds the pixel bytes, so kernels may read whole vector blocks and store
// four bytes for the last pixel.
struct TPixelPlane {
  std::uint8_t* Data;
  std::size_t Stride;
  int Width;
  int Height;
};

// The same, read only.
struct TConstPixelPlane {
  const std::uint8_t* Data;
  std::size_t Stride;
  int Width;
  int Height;
};

constexpr std::size_t kRowAlignment = 64;

// Source rows the widest kernel set filters together in the horizontal pass; its scratch holds
// that many source rows as floats, four per pixel.
constexpr int kMaxBlockRows = 8;

constexpr std::size_t HorizontalScratchFloats(int sourceWidth) {
  return static_cast<std::size_t>(sourceWidth) * kMaxBlockRows * 4;
}

// Horizontal pass: each row of Source (3-byte pixels, unpadded) to a row of Out (padded), with
// one tap list per column of Out.
struct THorizontalJob {
  TConstPixelPlane Source;
  TPixelPlane Out;
  const TTapSpan* Columns;  // Out.Width lists
  float* Scratch;           // HorizontalScratchFloats(Source.Width) floats
};

// Vertical pass: each column of In (padded) to a column of Dest (unpadded), with one tap list
// per row of Dest.
struct TVerticalJob {
  TConstPixelPlane In;
  TPixelPlane Dest;
  const TTapSpan* Rows;  // Dest.Height lists
};

struct TResampleKernels {
  const char* Name;
  void (*FilterRows)(const THorizontalJob& job);
  void (*FilterColumns)(const TVerticalJob& job);
};

// Plain loops, on every processor.
const TResampleKernels& ScalarKernels();

// SSE2 (every x86-64 processor has it), or null on other processors.
const TResampleKernels* Sse2Kernels();

// AVX2, or null when this build or this processor has none.
const TResampleKernels* Avx2Kernels();

// AVX2 as built, or null; only for Avx2Kernels, which first asks the processor.
const TResampleKernels* Avx2KernelsIfBuilt();

}  // namespace larkspan
