#include "imaging/resample/ResampleKernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "imaging/resample/ResampleKernelLoops.h"

namespace larkspan {

namespace {

// Source rows filtered together: four independent sums per tap keep the floating-point units
// busy while each sum waits for its previous addition.
constexpr int kBlockRows = 4;

// Channel bytes of one vertical block: eight vectors of sums stay in registers over all taps.
constexpr std::size_t kChunkBytes = 32;

// Clamps each lane to 0..255 and truncates toward zero.
inline __m128i SumsToInts(__m128 sums) {
  const __m128 clamped = _mm_max_ps(_mm_min_ps(sums, _mm_set1_ps(255.0f)), _mm_setzero_ps());
  return _mm_cvttps_epi32(clamped);
}

// Sixteen sums as sixteen bytes; the packs never saturate, the lanes already lie in 0..255.
inline __m128i SumsToBytes(const __m128* sums) {
  const __m128i low = _mm_packs_epi32(SumsToInts(sums[0]), SumsToInts(sums[1]));
  const __m128i high = _mm_packs_epi32(SumsToInts(sums[2]), SumsToInts(sums[3]));
  return _mm_packus_epi16(low, high);
}

inline __m128 FourBytesAsFloats(std::int32_t word) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(word);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Rows y0 .. y0 + kBlockRows - 1 as floats, the kBlockRows pixels of one column side by side,
// each as blue, green, red and a fourth lane that is never stored. Rows past the picture repeat
// its last row. Pixels are read four bytes wide except the last of a row, which may end the
// picture's memory.
void ExpandBlock(const TConstPixelPlane& source, int y0, __m128* out) {
  const int last = source.Width - 1;
  for (int r = 0; r < kBlockRows; ++r) {
    const int y = Min(y0 + r, source.Height - 1);
    const std::uint8_t* s = source.Data + static_cast<std::size_t>(y) * source.Stride;
    __m128* o = out + r;
    for (int p = 0; p < last; ++p, s += 3, o += kBlockRows) *o = FourBytesAsFloats(LoadWord(s, 4));
    *o = FourBytesAsFloats(LoadWord(s, 3));
  }
}

void FilterBlock(const __m128* expanded, const THorizontalJob& job, int y0) {
  const int rows = Min(kBlockRows, job.Out.Height - y0);
  std::uint8_t* dest[kBlockRows];
  for (int r = 0; r < kBlockRows; ++r) {
    dest[r] = job.Out.Data + static_cast<std::size_t>(y0 + Min(r, rows - 1)) * job.Out.Stride;
  }
  for (int i = 0; i < job.Out.Width; ++i) {
    const TTapSpan& span = job.Columns[i];
    __m128 sums[kBlockRows] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(),
                               _mm_setzero_ps()};
    for (std::int32_t t = 0; t < span.Count; ++t) {
      const __m128* p = expanded + static_cast<std::size_t>(span.Taps[t].SourceIndex) * kBlockRows;
      const __m128 w = _mm_set1_ps(span.Taps[t].Weight);
      for (int r = 0; r < kBlockRows; ++r) sums[r] = _mm_add_ps(sums[r], _mm_mul_ps(p[r], w));
    }
    // Four bytes a row: the fourth is overwritten by the next pixel or lands in the padding.
    // Rows past the picture repeat its last row and write the same bytes onto it.
    alignas(16) std::uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), SumsToBytes(sums));
    for (int r = kBlockRows - 1; r >= 0; --r) std::memcpy(dest[r] + 3 * i, bytes + 4 * r, 4);
  }
}

inline void LoadSixteenBytes(const std::uint8_t* p, __m128* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_unpacklo_epi8(bytes, zero);
  const __m128i high = _mm_unpackhi_epi8(bytes, zero);
  out[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero));
  out[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero));
  out[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero));
  out[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero));
}

// kChunkBytes bytes of one destination row from bytes x0 onward of the rows of In.
void FilterChunk(const TConstPixelPlane& in, const TTapSpan& span, std::size_t x0,
                 std::uint8_t* out) {
  constexpr int kVectors = kChunkBytes / 4;
  __m128 sums[kVectors];
  for (__m128& sum : sums) sum = _mm_setzero_ps();
  for (std::int32_t t = 0; t < span.Count; ++t) {
    const std::uint8_t* s =
        in.Data + static_cast<std::size_t>(span.Taps[t].SourceIndex) * in.Stride + x0;
    const __m128 w = _mm_set1_ps(span.Taps[t].Weight);
    __m128 values[kVectors];
    for (int v = 0; v < kVectors; v += 4) LoadSixteenBytes(s + 4 * v, values + v);
    for (int v = 0; v < kVectors; ++v) sums[v] = _mm_add_ps(sums[v], _mm_mul_ps(values[v], w));
  }
  for (int v = 0; v < kVectors; v += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * v), SumsToBytes(sums + v));
  }
}

// The blocks and chunks of this set, for the shared loops.
struct TSse2 {
  using TVector = __m128;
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

const TResampleKernels* Sse2Kernels() {
  static const TResampleKernels kernels = {"sse2", FilterRowsInBlocks<TSse2>,
                                           FilterColumnsInChunks<TSse2>};
  return &kernels;
}

}  // namespace larkspan

#else

namespace larkspan {

const TResampleKernels* Sse2Kernels() {
  return nullptr;
}

}  // namespace larkspan

#endif
