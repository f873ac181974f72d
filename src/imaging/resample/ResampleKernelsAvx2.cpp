#include "imaging/resample/ResampleKernels.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstring>

#include "imaging/resample/ResampleKernelLoops.h"

namespace larkspan {

namespace {

// Source rows filtered together: two rows share a vector, four vectors of independent sums per
// tap.
constexpr int kBlockRows = 8;
constexpr int kBlockVectors = kBlockRows / 2;

// Channel bytes of one vertical block: eight vectors of sums stay in registers over all taps.
constexpr std::size_t kChunkBytes = 64;
constexpr int kChunkVectors = kChunkBytes / 8;

// Clamps each lane to 0..255 and truncates toward zero.
inline __m256i SumsToInts(__m256 sums) {
  const __m256 clamped =
      _mm256_max_ps(_mm256_min_ps(sums, _mm256_set1_ps(255.0f)), _mm256_setzero_ps());
  return _mm256_cvttps_epi32(clamped);
}

// Thirty-two sums as bytes. The packs work within 128-bit halves (and never saturate, the lanes
// already lie in 0..255); the result holds the four-byte groups of the sums in the order
// 0, 2, 4, 6, 1, 3, 5, 7 (sums[k] holds groups 2k and 2k + 1).
inline __m256i SumsToBytesByHalves(const __m256* sums) {
  const __m256i first = _mm256_packs_epi32(SumsToInts(sums[0]), SumsToInts(sums[1]));
  const __m256i second = _mm256_packs_epi32(SumsToInts(sums[2]), SumsToInts(sums[3]));
  return _mm256_packus_epi16(first, second);
}

// Two pixels (four bytes each) as eight floats.
inline __m256 PixelPairAsFloats(std::int32_t first, std::int32_t second) {
  const __m128i bytes = _mm_insert_epi32(_mm_cvtsi32_si128(first), second, 1);
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}

// Rows y0 .. y0 + kBlockRows - 1 as floats, the kBlockRows pixels of one column side by side,
// each as blue, green, red and a fourth lane that is never stored. Rows past the picture repeat
// its last row. Pixels are read four bytes wide except the last of a row, which may end the
// picture's memory.
void ExpandBlock(const TConstPixelPlane& source, int y0, __m256* out) {
  const int last = source.Width - 1;
  for (int v = 0; v < kBlockVectors; ++v) {
    const int ya = Min(y0 + 2 * v, source.Height - 1);
    const int yb = Min(y0 + 2 * v + 1, source.Height - 1);
    const std::uint8_t* a = source.Data + static_cast<std::size_t>(ya) * source.Stride;
    const std::uint8_t* b = source.Data + static_cast<std::size_t>(yb) * source.Stride;
    __m256* o = out + v;
    for (int p = 0; p < last; ++p, a += 3, b += 3, o += kBlockVectors) {
      _mm256_storeu_ps(reinterpret_cast<float*>(o),
                       PixelPairAsFloats(LoadWord(a, 4), LoadWord(b, 4)));
    }
    _mm256_storeu_ps(reinterpret_cast<float*>(o),
                     PixelPairAsFloats(LoadWord(a, 3), LoadWord(b, 3)));
  }
}

void FilterBlock(const __m256* expanded, const THorizontalJob& job, int y0) {
  const int rows = Min(kBlockRows, job.Out.Height - y0);
  // Row of each four-byte group of SumsToBytesByHalves.
  constexpr int kGroupRow[kBlockRows] = {0, 2, 4, 6, 1, 3, 5, 7};
  std::uint8_t* dest[kBlockRows];
  for (int g = 0; g < kBlockRows; ++g) {
    dest[g] =
        job.Out.Data + static_cast<std::size_t>(y0 + Min(kGroupRow[g], rows - 1)) * job.Out.Stride;
  }
  for (int i = 0; i < job.Out.Width; ++i) {
    const TTapSpan& span = job.Columns[i];
    __m256 sums[kBlockVectors];
    for (__m256& sum : sums) sum = _mm256_setzero_ps();
    for (std::int32_t t = 0; t < span.Count; ++t) {
      const float* p = reinterpret_cast<const float*>(
          expanded + static_cast<std::size_t>(span.Taps[t].SourceIndex) * kBlockVectors);
      const __m256 w = _mm256_set1_ps(span.Taps[t].Weight);
      for (int v = 0; v < kBlockVectors; ++v) {
        sums[v] = _mm256_add_ps(sums[v], _mm256_mul_ps(_mm256_loadu_ps(p + 8 * v), w));
      }
    }
    // Four bytes a row: the fourth is overwritten by the next pixel or lands in the padding.
    // Rows past the picture repeat its last row and write the same bytes onto it.
    alignas(32) std::uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), SumsToBytesByHalves(sums));
    for (int g = 0; g < kBlockRows; ++g) std::memcpy(dest[g] + 3 * i, bytes + 4 * g, 4);
  }
}

// kChunkBytes bytes of one destination row from bytes x0 onward of the rows of In.
void FilterChunk(const TConstPixelPlane& in, const TTapSpan& span, std::size_t x0,
                 std::uint8_t* out) {
  __m256 sums[kChunkVectors];
  for (__m256& sum : sums) sum = _mm256_setzero_ps();
  for (std::int32_t t = 0; t < span.Count; ++t) {
    const std::uint8_t* s =
        in.Data + static_cast<std::size_t>(span.Taps[t].SourceIndex) * in.Stride + x0;
    const __m256 w = _mm256_set1_ps(span.Taps[t].Weight);
    for (int v = 0; v < kChunkVectors; ++v) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8 * v));
      const __m256 values = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
      sums[v] = _mm256_add_ps(sums[v], _mm256_mul_ps(values, w));
    }
  }
  // Back into memory order: groups 0, 2, 4, 6, 1, 3, 5, 7 become 0 .. 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int v = 0; v < kChunkVectors; v += 4) {
    const __m256i bytes = _mm256_permutevar8x32_epi32(SumsToBytesByHalves(sums + v), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * v), bytes);
  }
}

// The blocks and chunks of this set, for the shared loops.
struct TAvx2 {
  using TVector = __m256;
  static constexpr int kBlockRows = larkspan::kBlockRows;
  static constexpr std::size_t kChunkBytes = larkspan::kChunkBytes;
  static void Expand(const TConstPixelPlane& source, int y0, TVector* out) {
    ExpandBlock(source, y0, out);
  }
  static void Filter(const TVector* expanded, const THorizontalJob& job, int y0) {
    FilterBlock(expanded, job, y0);
  }
  static void Chunk(const TConstPixelPlane& in, const TTapSpan& span, std::size_t x0,
                    std::uint8_t* out) {
    FilterChunk(in, span, x0, out);
  }
};

}  // namespace

const TResampleKernels* Avx2KernelsIfBuilt() {
  static const TResampleKernels kernels = {"avx2", FilterRowsInBlocks<TAvx2>,
                                           FilterColumnsInChunks<TAvx2>};
  return &kernels;
}

}  // namespace larkspan

#else

namespace larkspan {

const TResampleKernels* Avx2KernelsIfBuilt() {
  return nullptr;
}

}  // namespace larkspan

#endif
