// Speed of the two resizers on the sizes the program meets: a photo reduced to the gallery's
// photo size, a camera picture decoded at 1/2 and fitted to 800 x 600, one decoded at 1/8 and
// fitted to a 120 x 120 thumbnail, and the preview's quick resize.

#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>
#include <string>

#include "imaging/resample/ImageResize.h"
#include "imaging/resample/ResamplePasses.h"

namespace {

using larkspan::TResampleFilter;

// A picture with detail in every channel, so that no pass meets only flat areas.
QImage TestPicture(int width, int height) {
  QImage image(width, height, QImage::Format_BGR888);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.scanLine(y);
    for (int x = 0; x < width * 3; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = static_cast<std::uint8_t>((x + y) / 4 + (state >> 28));
    }
  }
  return image;
}

void ResampleFiltered(benchmark::State& state, TResampleFilter filter) {
  QImage source = TestPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  QImage dest(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
              QImage::Format_BGR888);
  for (auto _ : state) {
    larkspan::ResampleFiltered(source, dest, filter);
    benchmark::DoNotOptimize(dest.constBits());
  }
  state.SetItemsProcessed(state.iterations() * dest.width() * dest.height());
}

// The two passes alone with each kernel set this processor runs (the resampler picks the widest).
void ResampleKernelSet(benchmark::State& state, const larkspan::TResampleKernels* kernels) {
  const QImage source = TestPicture(1280, 800);
  QImage dest(800, 500, QImage::Format_BGR888);
  for (auto _ : state) {
    larkspan::ResamplePasses(source, dest, larkspan::rfLanczos3, *kernels);
    benchmark::DoNotOptimize(dest.constBits());
  }
  state.SetItemsProcessed(state.iterations() * dest.width() * dest.height());
}

void ResizeBilinear(benchmark::State& state) {
  const QImage source =
      TestPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  QImage dest(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
              QImage::Format_BGR888);
  for (auto _ : state) {
    larkspan::ResizeBilinear(source, dest);
    benchmark::DoNotOptimize(dest.constBits());
  }
  state.SetItemsProcessed(state.iterations() * dest.width() * dest.height());
}

BENCHMARK_CAPTURE(ResampleFiltered, Lanczos3, larkspan::rfLanczos3)
    ->Args({1280, 800, 800, 500})
    ->Args({1296, 972, 800, 600})
    ->Args({324, 243, 120, 90})
    ->Args({800, 600, 800, 600})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResampleFiltered, Hermite, larkspan::rfHermite)
    ->Args({1280, 800, 800, 500})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResampleFiltered, Spline, larkspan::rfSpline)
    ->Args({1280, 800, 800, 500})
    ->Unit(benchmark::kMillisecond);
// 1280 x 800 to 800 x 500 with Lanczos3, per kernel set.
const bool kKernelSetsRegistered = [] {
  for (const larkspan::TResampleKernels* kernels : larkspan::AvailableKernels()) {
    benchmark::RegisterBenchmark((std::string("ResampleKernelSet/") + kernels->Name).c_str(),
                                 ResampleKernelSet, kernels)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();
// The preview box is 150 x 189: a 2592 x 1944 photo arrives decoded at 1/8, a 1280 x 800 one
// at 1/8 as well.
BENCHMARK(ResizeBilinear)
    ->Args({324, 243, 150, 112})
    ->Args({160, 100, 150, 94})
    ->Args({1296, 972, 800, 600})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
