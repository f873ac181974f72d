// HEIC thumbnails through LoadFittedBitmap: the gallery's (best quality) and the preview's
// (fast), for the files named after the benchmark options. bench/heif_compare.sh makes the
// files and times vipsthumbnail on them beside this.
//
// Usage: heif_bench [benchmark options] FILE...

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QImage>
#include <QString>
#include <cstdio>

#include "imaging/PictureLoader.h"

namespace {

void LoadThumbnail(benchmark::State& State, const QString& File, bool Fast) {
  for (auto _ : State) {
    QImage Bitmap;
    larkspan::LoadFittedBitmap(File, Bitmap, 120, 120, Fast);
    benchmark::DoNotOptimize(Bitmap.constBits());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: heif_bench [benchmark options] FILE...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const QString File = QString::fromLocal8Bit(argv[i]);
    for (const bool Fast : {false, true}) {
      const std::string Name =
          std::string(Fast ? "fast/" : "best/") + QFileInfo(File).fileName().toStdString();
      benchmark::RegisterBenchmark(Name.c_str(), LoadThumbnail, File, Fast)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()  // the codec's own threads too, if it starts any
          ->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
