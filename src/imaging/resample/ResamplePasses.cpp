/*
 * Runs a filtered resize as two one-axis passes through a byte buffer and chooses the kernel set
 * that does the arithmetic. Each pass builds the tap table of its axis, wraps it and the pixels in
 * plain views and hands them to the kernels as a job. The horizontal pass must come first, since
 * the vertical one reads what it wrote. The views own nothing, so tables, scratch and images have
 * to stay alive until the kernel returns.
 */
#include "imaging/resample/ResamplePasses.h"

#include <algorithm>
#include <cstddef>

namespace larkspan {

namespace {

// The intermediate picture: destination width by source height, rows padded for the kernels.
class TIntermediate {
 public:
  TIntermediate(int width, int height)
      : stride_(PaddedStride(width)),
        data_(stride_ * static_cast<std::size_t>(height)),
        width_(width),
        height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  TPixelPlane Plane() { return {data_.data(), stride_, width_, height_}; }
  TConstPixelPlane Plane() const { return {data_.data(), stride_, width_, height_}; }

 private:
  // Room past the pixels for a four-byte store of the last one, rounded up to whole blocks.
  static std::size_t PaddedStride(int width) {
    // For 21 pixels, 63 + 1 bytes exactly fill a stride of 64; for 22 pixels, 67 bytes round up to
    // 128.
    const std::size_t bytes = static_cast<std::size_t>(width) * 3 + 1;
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  }

  // Declared before data_ because members are initialised in declaration order and data_ takes its
  // size from the stride.
  std::size_t stride_;
  std::vector<std::uint8_t> data_;
  int width_;
  int height_;
};

std::vector<TTapSpan> Spans(const std::vector<TTapList>& table) {
  std::vector<TTapSpan> spans;
  spans.reserve(table.size());
  for (const TTapList& list : table) spans.push_back({list.Taps.data(), list.Count});
  return spans;
}

TConstPixelPlane ReadPlane(const QImage& image) {
  return {image.constBits(), static_cast<std::size_t>(image.bytesPerLine()), image.width(),
          image.height()};
}

// bits() detaches an image that shares its pixels, so writing through this view leaves other
// copies unchanged.
TPixelPlane WritePlane(QImage& image) {
  return {image.bits(), static_cast<std::size_t>(image.bytesPerLine()), image.width(),
          image.height()};
}

void HorizontalPass(const QImage& source, TResampleFilter filter, TIntermediate& out,
                    const TResampleKernels& kernels) {
  const std::vector<TTapList> table = BuildTapTable(source.width(), out.Width(), filter);
  const std::vector<TTapSpan> columns = Spans(table);
  std::vector<float> scratch(HorizontalScratchFloats(source.width()));
  kernels.FilterRows({ReadPlane(source), out.Plane(), columns.data(), scratch.data()});
}

void VerticalPass(const TIntermediate& in, TResampleFilter filter, QImage& dest,
                  const TResampleKernels& kernels) {
  const std::vector<TTapList> table = BuildTapTable(in.Height(), dest.height(), filter);
  const std::vector<TTapSpan> rows = Spans(table);
  kernels.FilterColumns({in.Plane(), WritePlane(dest), rows.data()});
}

}  // namespace

const TResampleKernels* Avx2Kernels() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // may run before the library's own detection, from a static initialiser
  // The processor is asked before the call below, as that function is itself compiled for AVX2 and
  // might use instructions the processor lacks.
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  return Avx2KernelsIfBuilt();
#else
  return nullptr;
#endif
}

const TResampleKernels& BestKernels() {
  static const TResampleKernels* const best = [] {
    if (const TResampleKernels* avx2 = Avx2Kernels()) return avx2;
    if (const TResampleKernels* sse2 = Sse2Kernels()) return sse2;
    return &ScalarKernels();
  }();
  return *best;
}

std::vector<const TResampleKernels*> AvailableKernels() {
  std::vector<const TResampleKernels*> sets = {&ScalarKernels()};
  for (const TResampleKernels* set : {Sse2Kernels(), Avx2Kernels()}) {
    if (set != nullptr) sets.push_back(set);
  }
  return sets;
}

void ResamplePasses(const QImage& Source, QImage& Dest, TResampleFilter Filter,
                    const TResampleKernels& Kernels) {
  // Shrinking 400 x 300 to 100 x 50 goes through 100 x 300: the width is already final, the rows
  // are still those of the source.
  TIntermediate intermediate(Dest.width(), Source.height());
  HorizontalPass(Source, Filter, intermediate, Kernels);
  VerticalPass(intermediate, Filter, Dest, Kernels);
}

}  // namespace larkspan
