/*
 * Makes, decodes, compares and measures pictures for the tests, with no state kept between calls.
 * Outside programs run through one function with a time limit, and measured work runs in a forked
 * child that sends its figure back over a pipe. Both picture comparisons go through one visitor
 * over RGB bytes and differ only in what they gather. The profile makers build a Little CMS
 * profile in memory and hand it to SavedProfile, which turns it into bytes and closes it.
 */
#include "PictureHelpers.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdlib>
#include <limits>
#include <random>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include "Sanitizers.h"
#include "imaging/PictureFile.h"
#include "imaging/jpeg/JpegGuard.h"

namespace larkspan::picture_test {

namespace {

// Info points at Errors and, once ReadHeader has run, at the bytes of Data, so all three must live
// together and the object must stay where it was made.
struct TDecompress {
  jpeg_decompress_struct Info{};
  TJpegErrorManager Errors;
  QByteArray Data;
  // libjpeg reports through Info.err, so it is set before jpeg_create_decompress, which can
  // already fail.
  TDecompress() { Info.err = InitJpegErrorManager(Errors); }
  // Harmless even when creation never happened: libjpeg skips a zeroed struct that has no memory
  // manager.
  ~TDecompress() { jpeg_destroy_decompress(&Info); }
};

void ReadHeader(void* Context) {
  auto* Job = static_cast<TDecompress*>(Context);
  jpeg_create_decompress(&Job->Info);
  // The source reads straight from Data without a copy; Data must be filled before this step and
  // left unchanged after it.
  jpeg_mem_src(&Job->Info, reinterpret_cast<const unsigned char*>(Job->Data.constData()),
               static_cast<unsigned long>(Job->Data.size()));
  jpeg_read_header(&Job->Info, TRUE);
}

// Empty slots are skipped, so an index in the result is not always the table's slot number. The
// values are in libjpeg's natural row order, not the zigzag order of the file.
template <typename Info>
std::vector<std::array<std::uint16_t, 64>> QuantTablesOf(const Info& Struct) {
  std::vector<std::array<std::uint16_t, 64>> Tables;
  for (const JQUANT_TBL* Table : Struct.quant_tbl_ptrs) {
    if (Table == nullptr) continue;
    std::array<std::uint16_t, 64> Values{};
    for (int i = 0; i < 64; ++i) Values[i] = Table->quantval[i];
    Tables.push_back(Values);
  }
  return Tables;
}

// Fails the test when the pictures cannot be compared pixel by pixel.
bool SameSize(const QImage& A, const QImage& B) {
  if (A.size() == B.size()) return true;
  ADD_FAILURE() << "The pictures differ in size: " << A.width() << " x " << A.height() << " and "
                << B.width() << " x " << B.height();
  return false;
}

// Gives Visitor the absolute difference of each pair of channel bytes, 0 to 255. Both pictures
// become RGB888 first, so different pixel formats can be compared, but alpha is left out. When the
// sizes differ it returns false and Visitor is never called.
template <typename Visit>
bool ForEachChannelPair(const QImage& A, const QImage& B, Visit Visitor) {
  if (!SameSize(A, B)) return false;
  const QImage Left = A.convertToFormat(QImage::Format_RGB888);
  const QImage Right = B.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < Left.height(); ++y) {
    const uchar* L = Left.constScanLine(y);
    const uchar* R = Right.constScanLine(y);
    // Stops at three bytes a pixel, because rows may end in padding with undefined content.
    for (int i = 0; i < 3 * Left.width(); ++i) Visitor(std::abs(int{L[i]} - int{R[i]}));
  }
  return true;
}

}  // namespace

QString Fixture(const QString& Relative) {
  return QStringLiteral(LARKSPAN_FIXTURES_DIR "/") + Relative;
}

bool RunProgram(const QString& Program, const QStringList& Arguments) {
  QProcess Process;
  Process.start(Program, Arguments);
  // Also false when the program could not be started; the wait ends after two minutes.
  if (!Process.waitForFinished(120000)) return false;
  return Process.exitStatus() == QProcess::NormalExit && Process.exitCode() == 0;
}

// The sanitizer's shadow memory needs far more address space than any cap.
void CapAddressSpace(std::uint64_t Bytes) {
  if (test::kAddressSanitizer) return;
  // Soft and hard limit alike, for the rest of the process's life, which is why this is called in
  // a forked child.
  const rlimit Cap{static_cast<rlim_t>(Bytes), static_cast<rlim_t>(Bytes)};
  setrlimit(RLIMIT_AS, &Cap);
}

// Gives the growth in bytes, or -1 when the fork or pipe fails, Work returns false, or the child
// dies. A peak never falls, so a real result is never negative.
qint64 PeakGrowthInChild(const std::function<bool()>& Work, qint64 CapBytes) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  const pid_t Child = fork();
  if (Child == 0) {
    close(Pipe[0]);
    CapAddressSpace(static_cast<std::uint64_t>(CapBytes));
    rusage Before{};
    getrusage(RUSAGE_SELF, &Before);
    const bool Passed = Work();
    rusage After{};
    getrusage(RUSAGE_SELF, &After);
    // Linux counts ru_maxrss in kilobytes: a growth of 2048 becomes 2097152 bytes.
    const qint64 Grown = Passed ? qint64{After.ru_maxrss - Before.ru_maxrss} * 1024 : -1;
    const bool Sent = write(Pipe[1], &Grown, sizeof Grown) == sizeof Grown;
    // Leaves without the exit handlers and buffered output inherited from the parent.
    _exit(Sent ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies before writing ends the read below
  // instead of blocking it for ever.
  close(Pipe[1]);
  qint64 Grown = -1;
  if (Child < 0 || read(Pipe[0], &Grown, sizeof Grown) != sizeof Grown) Grown = -1;
  close(Pipe[0]);
  int Status = 0;
  // The child is reaped even when nothing was read, and a bad exit overrides a figure already
  // received.
  if (Child > 0 &&
      (waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0))
    return -1;
  return Grown;
}

// OutputFile must be the path that Arguments tell the program to write. A failed run gives a null
// picture.
QImage DecodeWith(const QString& Program, const QStringList& Arguments, const QString& OutputFile) {
  if (!RunProgram(Program, Arguments)) return QImage();
  return QImage(OutputFile);
}

int MaxChannelDifference(const QImage& A, const QImage& B) {
  int Largest = 0;
  // Pictures of different sizes give the largest int, so a check against an upper bound fails too.
  if (!ForEachChannelPair(A, B, [&](int d) { Largest = std::max(Largest, d); }))
    return std::numeric_limits<int>::max();
  return Largest;
}

// The mean is over channels, not pixels: in a 2 x 1 picture, one channel off by 6 gives 6 / 6 = 1.
// Empty pictures of equal size give 0.
double MeanChannelDifference(const QImage& A, const QImage& B) {
  double Sum = 0;
  qint64 Count = 0;
  if (!ForEachChannelPair(A, B, [&](int d) { Sum += d, ++Count; }))
    return std::numeric_limits<double>::infinity();
  return Count == 0 ? 0 : Sum / static_cast<double>(Count);
}

// Needs a format of three bytes a pixel, as nothing is converted here; red and blue may be in
// either order. An empty picture counts as grey.
bool IsGreyEverywhere(const QImage& Image) {
  for (int y = 0; y < Image.height(); ++y) {
    const uchar* Pixel = Image.constScanLine(y);
    for (int x = 0; x < Image.width(); ++x, Pixel += 3)
      if (Pixel[0] != Pixel[1] || Pixel[1] != Pixel[2]) return false;
  }
  return true;
}

// Decodes no pixels. Reading stops at the first scan, so only quantization tables defined before
// it are found, and ColorSpace is the one stored in the file.
TJpegFileInfo ReadJpegFileInfo(const QString& FileName) {
  TDecompress Job;
  Job.Data = ReadWholeFile(FileName);
  CheckedJpegStep(Job.Errors, ReadHeader, &Job);
  TJpegFileInfo Result;
  Result.Width = static_cast<int>(Job.Info.image_width);
  Result.Height = static_cast<int>(Job.Info.image_height);
  Result.Components = Job.Info.num_components;
  Result.Progressive = Job.Info.progressive_mode != 0;
  Result.ColorSpace = Job.Info.jpeg_color_space;
  Result.QuantTables = QuantTablesOf(Job.Info);
  return Result;
}

// Asks cjpeg itself for the tables of a quality, as a reference. They depend on the options and
// not on the pixels, so one 8 x 8 block is enough. Any failure to write or run gives an empty
// list.
std::vector<std::array<std::uint16_t, 64>> CjpegQuantTables(int Quality) {
  const QTemporaryDir Temp;
  const QString Picture = Temp.filePath(QStringLiteral("picture.ppm"));
  const QString Jpeg = Temp.filePath(QStringLiteral("picture.jpg"));
  // 8 x 8 pixels of a colour gradient, as a binary PPM.
  QByteArray Ppm = "P6\n8 8\n255\n";
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const char Pixel[3] = {char(x * 32), char(y * 32), char(128)};
      Ppm.append(Pixel, 3);
    }
  }
  QFile File(Picture);
  if (!File.open(QIODevice::WriteOnly) || File.write(Ppm) != Ppm.size()) return {};
  // Flushes the pixels to disk before cjpeg opens the file.
  File.close();
  if (!RunProgram(QStringLiteral("cjpeg"),
                  {QStringLiteral("-baseline"), QStringLiteral("-quality"),
                   QString::number(Quality), QStringLiteral("-outfile"), Jpeg, Picture}))
    return {};
  return ReadJpegFileInfo(Jpeg).QuantTables;
}

QByteArray DisplayP3Profile() {
  // Parameters g, a, b, c, d of the sRGB curve: (aX + b)^g from d upwards, cX below it. An input
  // of 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
  const double Params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* Curve = cmsBuildParametricToneCurve(nullptr, 4, Params);
  cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
  cmsCIExyY White{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE Primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  cmsHPROFILE Profile = cmsCreateRGBProfile(&White, &Primaries, Curves);
  // The profile holds its own copy of the curve; the three entries share one curve, so it is freed
  // once.
  cmsFreeToneCurve(Curve);
  cmsMLU* Description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(Description, "en", "US", "Display P3");
  cmsWriteTag(Profile, cmsSigProfileDescriptionTag, Description);
  cmsMLUfree(Description);
  return SavedProfile(Profile);
}

// A pure power curve: with Gamma 2.2, an input of 0.5 gives about 0.218.
QByteArray GreyProfile(double Gamma) {
  cmsToneCurve* Curve = cmsBuildGamma(nullptr, Gamma);
  cmsHPROFILE Profile = cmsCreateGrayProfile(cmsD50_xyY(), Curve);
  cmsFreeToneCurve(Curve);
  return SavedProfile(Profile);
}

QByteArray SrgbCurveGreyProfile() {
  const double Params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* Curve = cmsBuildParametricToneCurve(nullptr, 4, Params);
  cmsHPROFILE Profile = cmsCreateGrayProfile(cmsD50_xyY(), Curve);
  cmsFreeToneCurve(Curve);
  return SavedProfile(Profile);
}

// A file that cannot be opened fails the test but does not stop it; the result is then empty.
QByteArray ReadBytes(const QString& Path) {
  QFile File(Path);
  EXPECT_TRUE(File.open(QIODevice::ReadOnly)) << Path.toStdString();
  return File.readAll();
}

// Takes over the profile and closes it, so the caller must not use it again. The first save only
// asks for the size.
QByteArray SavedProfile(void* Profile) {
  cmsUInt32Number Size = 0;
  cmsSaveProfileToMem(Profile, nullptr, &Size);
  QByteArray Bytes(static_cast<qsizetype>(Size), '\0');
  cmsSaveProfileToMem(Profile, Bytes.data(), &Size);
  cmsCloseProfile(Profile);
  return Bytes;
}

// Type must have four characters. The length counts Data alone while the checksum covers type and
// data, so an empty IEND takes 12 bytes.
QByteArray PngChunk(const char* Type, const QByteArray& Data) {
  QByteArray Chunk(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(Data.size()), Chunk.data());
  const QByteArray Body = QByteArray(Type, 4) + Data;
  QByteArray Crc(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(Body.data()),
                                                   static_cast<uInt>(Body.size()))),
                        Crc.data());
  return Chunk + Body + Crc;
}

QString HeifFixture(const QString& Name) {
  return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/heif/") + Name;
}

QByteArray Deflated(const QByteArray& Data) {
  uLongf Size = compressBound(static_cast<uLong>(Data.size()));
  QByteArray Out(static_cast<qsizetype>(Size), '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(Out.data()), &Size,
                      reinterpret_cast<const Bytef*>(Data.constData()),
                      static_cast<uLong>(Data.size()), Z_BEST_COMPRESSION),
            Z_OK);
  // compress2 has replaced the upper bound in Size with the real length.
  Out.resize(static_cast<qsizetype>(Size));
  return Out;
}

// Gives the three bytes in memory order, so a BGR888 picture has blue first. The format must have
// three bytes a pixel, and X and Y must lie inside the picture.
TPixel PixelAt(const QImage& Image, int X, int Y) {
  const std::uint8_t* Pixel = Image.constScanLine(Y) + 3 * X;
  return {Pixel[0], Pixel[1], Pixel[2]};
}

// The same seed and size give the same pixels on every run, since the standard fixes the
// generator's sequence.
QImage NoisePicture(int Width, int Height, unsigned Seed) {
  QImage Image(Width, Height, QImage::Format_BGR888);
  std::mt19937 Random(Seed);
  for (int Y = 0; Y < Height; ++Y) {
    std::uint8_t* Row = Image.scanLine(Y);
    for (int X = 0; X < Width * 3; ++X) Row[X] = static_cast<std::uint8_t>(Random());
  }
  return Image;
}

}  // namespace larkspan::picture_test
