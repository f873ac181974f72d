/*
 * Resamples with plain loops, one channel byte at a time, in the same arithmetic as the vector
 * sets: float sums with the taps added in list order. The horizontal pass finishes each output
 * byte before it starts the next, while the vertical pass keeps a whole row of running sums. Both
 * clamp a sum to 0..255 only after its last tap, so partial sums may leave that range.
 */
#include "imaging/resample/ResampleKernels.h"

#include <algorithm>
#include <vector>

namespace larkspan {

namespace {

// One output byte: the taps' products added in list order to a float sum.
inline std::uint8_t FilterByte(const std::uint8_t* base, const TTapSpan& span) {
  float sum = 0.0f;
  for (std::int32_t t = 0; t < span.Count; ++t) {
    // SourceIndex counts pixels and base already points at the channel: with base at byte 1 of a
    // row, index 4 reads byte 13, the green of pixel 4.
    const float value = base[static_cast<std::size_t>(span.Taps[t].SourceIndex) * 3];
    sum = sum + value * span.Taps[t].Weight;
  }
  return static_cast<std::uint8_t>(ClampToByte(0, 255, sum));
}

void FilterRowsScalar(const THorizontalJob& job) {
  for (int y = 0; y < job.Source.Height; ++y) {
    const std::uint8_t* source = job.Source.Data + static_cast<std::size_t>(y) * job.Source.Stride;
    std::uint8_t* out = job.Out.Data + static_cast<std::size_t>(y) * job.Out.Stride;
    for (int i = 0; i < job.Out.Width; ++i) {
      for (int c = 0; c < 3; ++c) *out++ = FilterByte(source + c, job.Columns[i]);
    }
  }
}

// Row by row: each tap adds one whole intermediate row to the sums of the destination row.
void FilterColumnsScalar(const TVerticalJob& job) {
  const std::size_t rowBytes = static_cast<std::size_t>(job.Dest.Width) * 3;
  std::vector<float> sums(rowBytes);
  for (int y = 0; y < job.Dest.Height; ++y) {
    // One buffer serves all destination rows, so the sums of the row before must be cleared.
    std::fill(sums.begin(), sums.end(), 0.0f);
    const TTapSpan& span = job.Rows[y];
    for (std::int32_t t = 0; t < span.Count; ++t) {
      const std::uint8_t* in =
          job.In.Data + static_cast<std::size_t>(span.Taps[t].SourceIndex) * job.In.Stride;
      const float w = span.Taps[t].Weight;
      for (std::size_t x = 0; x < rowBytes; ++x) sums[x] = sums[x] + static_cast<float>(in[x]) * w;
    }
    std::uint8_t* dest = job.Dest.Data + static_cast<std::size_t>(y) * job.Dest.Stride;
    for (std::size_t x = 0; x < rowBytes; ++x) {
      dest[x] = static_cast<std::uint8_t>(ClampToByte(0, 255, sums[x]));
    }
  }
}

}  // namespace

const TResampleKernels& ScalarKernels() {
  static const TResampleKernels kernels = {"scalar", FilterRowsScalar, FilterColumnsScalar};
  return kernels;
}

}  // namespace larkspan
