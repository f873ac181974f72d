// What converting tagged 16-bit photos from their 16 bits would cost: a gallery's images (a
// thumbnail 120 x 120 at quality 70 and a photo 800 x 600 at 80 of each photo) made of 16-bit
// PNG and TIFF photos, side by side in one run:
// - untagged, as the run makes them;
// - tagged with ProPhoto, as the run makes them: reduced to 8 bits, fitted, then converted;
// - tagged with ProPhoto, converted from their 16 bits first: Qt's 16-bit picture through a
//   LittleCMS transform from 16 bits (relative colorimetric, black-point compensation, as the
//   program's), then fitted and encoded as the run does.
// The photos are the ten smaller test photos (the two Elephants left out, as in colour_bench)
// widened to 16 bits by Qt, every other one a PNG, the others TIFFs.
//
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=N, so that the
// sets take turns and a busy machine disturbs them alike; the ratios of the medians are the
// costs. Wide/2560x1600 times the 16-bit conversion of one such photo alone.

#include <benchmark/benchmark.h>

#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include <lcms2.h>

#include "GalleryBench.h"
#include "imaging/DecodePlan.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureFormats.h"
#include "imaging/colour/ColourProfile.h"
#include "imaging/jpeg/JpegDecode.h"

namespace larkspan {
namespace {

using bench::Gallery;
using bench::kPhoto;
using bench::kThumb;

// ProPhoto's 16-bit red, green, blue and padding (Qt's Format_RGBX64) to 8-bit sRGB in blue,
// green, red order.
class TWideTransform {
 public:
  TWideTransform() {
    const QByteArray Icc = QColorSpace(QColorSpace::ProPhotoRgb).iccProfile();
    cmsHPROFILE Source =
        cmsOpenProfileFromMem(Icc.constData(), static_cast<cmsUInt32Number>(Icc.size()));
    cmsHPROFILE Srgb = cmsCreate_sRGBProfile();
    Handle_ =
        cmsCreateTransform(Source, TYPE_RGBA_16, Srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    cmsCloseProfile(Srgb);
    cmsCloseProfile(Source);
  }
  ~TWideTransform() { cmsDeleteTransform(Handle_); }
  TWideTransform(const TWideTransform&) = delete;
  TWideTransform& operator=(const TWideTransform&) = delete;

  QImage Apply(const QImage& Wide) const {
    QImage Result(Wide.size(), QImage::Format_BGR888);
    cmsDoTransformLineStride(Handle_, Wide.constBits(), Result.bits(),
                             static_cast<cmsUInt32Number>(Wide.width()),
                             static_cast<cmsUInt32Number>(Wide.height()),
                             static_cast<cmsUInt32Number>(Wide.bytesPerLine()),
                             static_cast<cmsUInt32Number>(Result.bytesPerLine()), 0, 0);
    return Result;
  }

 private:
  cmsHTRANSFORM Handle_ = nullptr;
};

const TWideTransform& WideTransform() {
  static const TWideTransform Transform;
  return Transform;
}

// Both images of every photo, its picture decoded once at 16 bits and converted from them.
void Gallery16BitConversion(benchmark::State& State, const std::vector<QString>& Photos) {
  for (auto _ : State) {
    for (const QString& Photo : Photos) {
      QImageReader Reader(Photo);
      Reader.setAutoTransform(false);
      const QImage Wide = Reader.read().convertToFormat(QImage::Format_RGBX64);
      TDecodeSource Source;
      Source.Kind = TDecodeSource::dsPicture;
      Source.Picture =
          std::make_shared<const TDecodedPicture>(TDecodedPicture{WideTransform().Apply(Wide), {}});
      benchmark::DoNotOptimize(MakeImageJpeg(Photo, Source, kThumb).size());
      benchmark::DoNotOptimize(MakeImageJpeg(Photo, Source, kPhoto).size());
    }
  }
  State.counters["Photos"] = static_cast<double>(Photos.size());
}

// The 16-bit conversion alone, on a decoded photo of 2560 x 1600.
void Wide(benchmark::State& State) {
  QImage Image(2560, 1600, QImage::Format_RGBX64);
  for (int y = 0; y < Image.height(); ++y) {
    auto* Row = reinterpret_cast<quint16*>(Image.scanLine(y));
    for (int x = 0; x < 4 * Image.width(); ++x) Row[x] = static_cast<quint16>(x * 97 + y * 31);
  }
  for (auto _ : State) benchmark::DoNotOptimize(WideTransform().Apply(Image).constBits());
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
  int Index = 0;
  for (const QString& Name : bench::SmallerPhotoNames(Folder)) {
    const char* Format = Index++ % 2 == 0 ? "png" : "tif";
    QImage Wide = TJpegDecoder(ReadWholeFile(Folder.filePath(Name)))
                      .Decode()
                      .convertToFormat(QImage::Format_RGBX64);
    const QString Base = QFileInfo(Name).completeBaseName() + "." + Format;
    Plain.push_back(Temp.filePath(Base));
    Tagged.push_back(Temp.filePath(QStringLiteral("prophoto-") + Base));
    if (!Wide.save(Plain.back(), Format)) return 1;
    Wide.setColorSpace(QColorSpace::ProPhotoRgb);
    if (!Wide.save(Tagged.back(), Format)) return 1;
  }
  benchmark::RegisterBenchmark("Gallery16/untagged", Gallery, Plain)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Gallery16/prophoto", Gallery, Tagged)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Gallery16/prophoto-from-16-bits", Gallery16BitConversion, Tagged)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Wide/2560x1600", Wide)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
