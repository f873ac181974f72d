// The cost of bringing tagged photos to sRGB: a gallery's images (a thumbnail 120 x 120 at
// quality 70 and a photo 800 x 600 at 80 of each photo, decoded as the run plans it) made of the
// test photos as they are, and of the same photos with an Adobe RGB profile embedded, side by
// side in one run. The two progressive Elephants photos are left out: their decoding would hide
// the conversion, whose cost follows the fitted pixels, not the file.
//
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=N, so that the
// two sets take turns and a busy machine disturbs both alike; the ratio of the medians is the
// cost of the conversion. Convert/800x500 times the conversion of one fitted photo alone.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "GalleryBench.h"
#include "imaging/DecodePlan.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/colour/ColourProfile.h"
#include "support/FileLib.h"

namespace larkspan {
namespace {

using bench::Gallery;

// Jpeg with an APP2 "ICC_PROFILE" marker of one chunk right after its start-of-image marker.
QByteArray WithProfile(const QByteArray& Jpeg, const QByteArray& Icc) {
  const QByteArray Payload = QByteArray("ICC_PROFILE\0\1\1", 14) + Icc;
  const qsizetype Length = Payload.size() + 2;
  QByteArray Marker("\xFF\xE2");
  Marker += static_cast<char>(Length >> 8);
  Marker += static_cast<char>(Length & 0xFF);
  return Jpeg.left(2) + Marker + Payload + Jpeg.mid(2);
}

// The conversion alone, on a fitted picture of the size of a resized photo.
void Convert(benchmark::State& State) {
  QImage Image(800, 500, QImage::Format_BGR888);
  for (int y = 0; y < Image.height(); ++y) {
    uchar* Row = Image.scanLine(y);
    for (int x = 0; x < 3 * Image.width(); ++x) Row[x] = static_cast<uchar>(x * 7 + y * 3);
  }
  const TColourSource Source{AdobeRgbProfile(), TSourcePixels::Bgr};
  for (auto _ : State) {
    ConvertToSrgb(Image, Source, TTransformCache::Shared());
    benchmark::DoNotOptimize(Image.constBits());
  }
  State.SetItemsProcessed(State.iterations() * Image.width() * Image.height());
}

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  using namespace larkspan;
  QTemporaryDir Temp;
  const QDir Folder(QStringLiteral(LARKSPAN_FIXTURES_DIR "/photos"));
  std::vector<QString> Plain;
  std::vector<QString> Tagged;
  for (const QString& Name : bench::SmallerPhotoNames(Folder)) {
    const QByteArray Content = ReadWholeFile(Folder.filePath(Name));
    Plain.push_back(Temp.filePath(Name));
    Tagged.push_back(Temp.filePath(QStringLiteral("adobe-") + Name));
    SaveFileData(Plain.back(), Content);
    SaveFileData(Tagged.back(), WithProfile(Content, AdobeRgbProfile()));
  }
  benchmark::RegisterBenchmark("Gallery/untagged", Gallery, Plain)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Gallery/adobe-rgb", Gallery, Tagged)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Convert/800x500", Convert)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
