// Picture loading and JPEG output on the photos of the test pictures, in the two boxes the
// gallery uses by default (thumbnails 120 x 120 at quality 70, photos 800 x 600 at 80). Besides
// the whole routines, the stages on their own: decoding, the resize, and encoding, in both modes.
//
// Counters: Denominator (decoding scale 1/n), FittedWidth, FittedHeight, and the photo's path as
// the label; bench/codec_compare.sh reads them to run djpeg and cjpeg on the same work.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/jpeg/JpegDecode.h"
#include "imaging/jpeg/JpegEncode.h"
#include "imaging/resample/ImageResize.h"

namespace larkspan {
namespace {

// Quality matters only where a JPEG is written, in Save and StageEncode; Name serves as the middle
// part of a benchmark's title.
struct TBox {
  const char* Name;
  int Width;
  int Height;
  int Quality;
};

constexpr TBox kBoxes[] = {{"120x120", 120, 120, 70}, {"800x600", 800, 600, 80}};

// Path feeds the whole routines, which open the file themselves; Data holds the same bytes in
// memory, so the decoding stages are timed without any file reading.
struct TPhoto {
  QString Path;
  QByteArray Data;
};

// Loads the picture once more to learn its fitted size, so it must be called after the timed loop,
// as Load and Save do.
void SetCounters(benchmark::State& State, const TPhoto& Photo, const TBox& Box) {
  const TJpegScale Scale = JpegDecodeScale(Photo.Path, Box.Width, Box.Height);
  QImage Fitted;
  LoadFittedBitmap(Photo.Path, Fitted, Box.Width, Box.Height, true);
  State.counters["Denominator"] = Scale.Denominator;
  State.counters["FittedWidth"] = Fitted.width();
  State.counters["FittedHeight"] = Fitted.height();
  State.SetLabel(Photo.Path.toStdString());
}

// Bitmap is declared inside the loop so that each pass starts from a null image and not from the
// previous result.
void Load(benchmark::State& State, const TPhoto& Photo, const TBox& Box, bool Fast) {
  for (auto _ : State) {
    QImage Bitmap;
    LoadFittedBitmap(Photo.Path, Bitmap, Box.Width, Box.Height, Fast);
    benchmark::DoNotOptimize(Bitmap.constBits());
  }
  SetCounters(State, Photo, Box);
}

void LoadBest(benchmark::State& State, const TPhoto& Photo, const TBox& Box) {
  Load(State, Photo, Box, false);
}

void LoadFast(benchmark::State& State, const TPhoto& Photo, const TBox& Box) {
  Load(State, Photo, Box, true);
}

// Each pass saves to the same path in a folder that is removed on return, so results do not pile
// up however many passes are run.
void Save(benchmark::State& State, const TPhoto& Photo, const TBox& Box) {
  QTemporaryDir Temp;
  const QString Dest = Temp.filePath(QStringLiteral("out.jpg"));
  for (auto _ : State)
    SaveResizedJpeg(Photo.Path, Dest, Box.Width, Box.Height,
                    static_cast<std::uint8_t>(Box.Quality));
  SetCounters(State, Photo, Box);
}

// Mode and scale are selected before Decode, which depends on both. The picture comes out at the
// decoder's reduced scale, not yet at its fitted size; that last step is left to the resize
// stages.
QImage DecodeAt(const TPhoto& Photo, const TBox& Box, bool Fast) {
  TJpegDecoder Decoder(Photo.Data);
  Decoder.SelectQuality(Fast);
  Decoder.SelectScale(Box.Width, Box.Height);
  return Decoder.Decode();
}

QImage DecodeBest(const TPhoto& Photo, const TBox& Box) {
  return DecodeAt(Photo, Box, false);
}

// The stages of SaveResizedJpeg, apart.
void StageDecode(benchmark::State& State, const TPhoto& Photo, const TBox& Box) {
  // Building the decoder from the bytes is part of each pass. The temporary image lives until the
  // end of the full expression, so the pointer is still valid inside DoNotOptimize.
  for (auto _ : State) benchmark::DoNotOptimize(DecodeBest(Photo, Box).constBits());
}

// Gives only the size and format of the result: the pixels stay uninitialised until a resizer
// fills them. A decoded 324 x 243 picture in the 120 x 120 box gets a 120 x 90 bitmap.
QImage FittedBitmapOf(const QImage& Decoded, const TBox& Box) {
  int Width = 0;
  int Height = 0;
  FitSize(Decoded.width(), Decoded.height(), Box.Width, Box.Height, Width, Height);
  return QImage(Width, Height, QImage::Format_BGR888);
}

// Decoding and allocating the destination happen before the loop, so neither is timed, and each
// pass overwrites the same Fitted.
void StageResize(benchmark::State& State, const TPhoto& Photo, const TBox& Box) {
  QImage Decoded = DecodeBest(Photo, Box);
  QImage Fitted = FittedBitmapOf(Decoded, Box);
  for (auto _ : State) {
    ResampleFiltered(Decoded, Fitted, rfLanczos3);
    benchmark::DoNotOptimize(Fitted.constBits());
  }
}

// The stages of LoadFittedBitmap in fast mode.
void StageDecodeFast(benchmark::State& State, const TPhoto& Photo, const TBox& Box) {
  for (auto _ : State) benchmark::DoNotOptimize(DecodeAt(Photo, Box, true).constBits());
}

// Starts from the fast decode, so that the bilinear resize gets the input it would have in fast
// mode.
void StageQuickResize(benchmark::State& State, const TPhoto& Photo, const TBox& Box) {
  const QImage Decoded = DecodeAt(Photo, Box, true);
  QImage Fitted = FittedBitmapOf(Decoded, Box);
  for (auto _ : State) {
    ResizeBilinear(Decoded, Fitted);
    benchmark::DoNotOptimize(Fitted.constBits());
  }
}

// Repeats the decode and the Lanczos3 resize untimed, so that the encoder works on the same fitted
// picture that StageResize produces.
void StageEncode(benchmark::State& State, const TPhoto& Photo, const TBox& Box) {
  QImage Decoded = DecodeBest(Photo, Box);
  QImage Fitted = FittedBitmapOf(Decoded, Box);
  ResampleFiltered(Decoded, Fitted, rfLanczos3);
  for (auto _ : State) benchmark::DoNotOptimize(EncodeProgressiveJpeg(Fitted, Box.Quality).Size);
}

using TBench = void (*)(benchmark::State&, const TPhoto&, const TBox&);

// Must run before RunSpecifiedBenchmarks, which sees only what is registered by then. Each photo
// gets 16 benchmarks: eight routines in two boxes.
void RegisterAll(const std::vector<TPhoto>& Photos) {
  const std::pair<const char*, TBench> Benches[] = {{"LoadBest", LoadBest},
                                                    {"LoadFast", LoadFast},
                                                    {"Save", Save},
                                                    {"StageDecode", StageDecode},
                                                    {"StageResize", StageResize},
                                                    {"StageEncode", StageEncode},
                                                    {"StageDecodeFast", StageDecodeFast},
                                                    {"StageQuickResize", StageQuickResize}};
  for (const TBox& Box : kBoxes)
    for (const auto& [Name, Bench] : Benches)
      for (const TPhoto& Photo : Photos) {
        // Gives titles such as Save/800x600/name.jpg, so a benchmark filter can pick a routine, a
        // box or a photo.
        const std::string Title = std::string(Name) + "/" + Box.Name + "/" +
                                  QFileInfo(Photo.Path).fileName().toStdString();
        benchmark::RegisterBenchmark(Title.c_str(), Bench, Photo, Box)
            ->Unit(benchmark::kMillisecond);
      }
}

// The header check a run makes before writing anything, over 2,000 photos: hard links to the
// test photos under names of their own, read from a warm cache. PerPhoto is the time of one.
void CheckHeaders(benchmark::State& State, const std::vector<TPhoto>& Photos) {
  // The title CheckHeaders/2000 given in main repeats this number; change both together.
  constexpr int kPhotos = 2000;
  QTemporaryDir Temp;
  std::vector<QString> Paths;
  for (size_t Index = 0; Index < Photos.size(); ++Index) {
    const QString Copy = Temp.filePath(QStringLiteral("source-%1.jpg").arg(Index));
    // Hard links cannot cross file systems, so the photos are first copied into the folder that
    // will hold the links.
    if (!QFile::copy(Photos[Index].Path, Copy)) State.SkipWithError("cannot copy the photos");
    Paths.push_back(Copy);
  }
  std::vector<QString> Linked;
  for (int Index = 0; Index < kPhotos; ++Index) {
    const QString Link = Temp.filePath(QStringLiteral("photo-%1.jpg").arg(Index));
    // The sources are taken in turn: with 12 photos, links 0, 12 and 24 share source-0, and the
    // first eight sources get 167 links each, the other four 166.
    const QString& Source = Paths[static_cast<size_t>(Index) % Paths.size()];
    if (::link(QFile::encodeName(Source).constData(), QFile::encodeName(Link).constData()) != 0)
      State.SkipWithError("cannot link the photos");
    Linked.push_back(Link);
  }
  for (const QString& Path : Linked) CheckPictureHeader(Path);  // the cache warmed
  for (auto _ : State) {
    for (const QString& Path : Linked) benchmark::DoNotOptimize(CheckPictureHeader(Path));
  }
  // The rate flag multiplies kPhotos by the iterations and divides by the time; the inversion
  // turns photos per second into seconds per photo. Ten iterations in 0.5 s are 40,000 photos a
  // second, shown as 25 microseconds.
  State.counters["PerPhoto"] = benchmark::Counter(
      kPhotos, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<TPhoto> LoadPhotos() {
  const QDir Folder(QStringLiteral(LARKSPAN_FIXTURES_DIR "/photos"));
  std::vector<TPhoto> Photos;
  // Sorting by name keeps the order of the benchmarks, and the share of links each photo gets in
  // CheckHeaders, the same from run to run.
  for (const QString& Name : Folder.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
    Photos.push_back({Folder.filePath(Name), ReadWholeFile(Folder.filePath(Name))});
  return Photos;
}

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  const std::vector<larkspan::TPhoto> Photos = larkspan::LoadPhotos();
  larkspan::RegisterAll(Photos);
  benchmark::RegisterBenchmark("CheckHeaders/2000", larkspan::CheckHeaders, Photos)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  // Initialize takes the options it knows out of argv; anything left over ends the program with 1
  // before a benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
