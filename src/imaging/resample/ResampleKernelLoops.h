#pragma once

// What the vector kernel sets share: the loops around their blocks of rows and chunks of
// bytes, and two small helpers. Everything here lies in an unnamed namespace and is
// instantiated with a set's own type, itself in an unnamed namespace, so that each file gets
// its own copy compiled for its instruction set: the linker never has one to share between
// them. Nothing here calls a library inline function, for the same reason; memcpy is a
// builtin. The loops hold no arithmetic of the pixels, which stays in the sets.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/resample/ResampleKernels.h"

namespace larkspan {

namespace {

inline int Min(int a, int b) {
  return a < b ? a : b;
}

inline std::int32_t LoadWord(const std::uint8_t* p, std::size_t bytes) {
  std::int32_t word = 0;
  std::memcpy(&word, p, bytes);
  return word;
}

// Horizontal pass of a set TSet: its kBlockRows source rows at a time, expanded to TVector
// floats in the scratch, then filtered into the rows of Out.
template <class TSet>
void FilterRowsInBlocks(const THorizontalJob& job) {
  auto* expanded = reinterpret_cast<typename TSet::TVector*>(job.Scratch);
  for (int y0 = 0; y0 < job.Source.Height; y0 += TSet::kBlockRows) {
    TSet::Expand(job.Source, y0, expanded);
    TSet::Filter(expanded, job, y0);
  }
}

// Vertical pass of a set TSet: each destination row in chunks of its kChunkBytes bytes; the
// last chunk of a row goes through a buffer, so that nothing is stored past the row.
template <class TSet>
void FilterColumnsInChunks(const TVerticalJob& job) {
  const std::size_t rowBytes = static_cast<std::size_t>(job.Dest.Width) * 3;
  for (int y = 0; y < job.Dest.Height; ++y) {
    std::uint8_t* dest = job.Dest.Data + static_cast<std::size_t>(y) * job.Dest.Stride;
    for (std::size_t x0 = 0; x0 < rowBytes; x0 += TSet::kChunkBytes) {
      if (x0 + TSet::kChunkBytes <= rowBytes) {
        TSet::Chunk(job.In, job.Rows[y], x0, dest + x0);
      } else {
        alignas(32) std::uint8_t last[TSet::kChunkBytes];
        TSet::Chunk(job.In, job.Rows[y], x0, last);
        std::memcpy(dest + x0, last, rowBytes - x0);
      }
    }
  }
}

}  // namespace

}  // namespace larkspan
