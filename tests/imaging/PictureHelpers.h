#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/DecodePlan.h"

// Helpers of the picture loading and JPEG output tests.
namespace larkspan::picture_test {

// Path of a test picture, for example Fixture("jpeg-variants/gray.jpg").
QString Fixture(const QString& Relative);

// Runs a program to its end; false when it could not start or failed.
bool RunProgram(const QString& Program, const QStringList& Arguments);

// A picture decoded by another program into OutputFile and read back; null when it failed.
QImage DecodeWith(const QString& Program, const QStringList& Arguments, const QString& OutputFile);

// The largest difference of one colour channel between two pictures. Pictures of different
// sizes (a reference that failed to load, say) fail the test and give INT_MAX, so that no
// bound on the result passes by accident.
int MaxChannelDifference(const QImage& A, const QImage& B);

// The mean absolute difference per colour channel; sizes checked as above, giving infinity.
double MeanChannelDifference(const QImage& A, const QImage& B);

// True when every pixel of a Format_BGR888 picture has equal blue, green and red bytes.
bool IsGreyEverywhere(const QImage& Image);

// Caps the address space of this (child) process at Bytes, so that a fault fails instead of
// filling the machine. Not under AddressSanitizer: its shadow memory is reserved address space,
// and any cap below that fails every new mapping.
void CapAddressSpace(std::uint64_t Bytes);

// Runs Work in a child process whose address space is capped at CapBytes, so that a fault
// cannot exhaust the machine, and returns how much its peak resident memory grew while Work
// ran, in bytes; -1 when Work returned false or the child did not end normally.
qint64 PeakGrowthInChild(const std::function<bool()>& Work, qint64 CapBytes);

// A Display P3 profile as phones embed it: P3 primaries, D65 white, the sRGB curve.
QByteArray DisplayP3Profile();

// Grey profiles with D50 white: one gamma, or the sRGB curve (IEC 61966-2-1, parametric type 4).
QByteArray GreyProfile(double Gamma);
QByteArray SrgbCurveGreyProfile();

// The whole file at Path; a file that cannot be read fails the test.
QByteArray ReadBytes(const QString& Path);

// A PNG chunk of Type holding Data, with its length and checksum.
QByteArray PngChunk(const char* Type, const QByteArray& Data);

// The bytes of a LittleCMS profile (a cmsHPROFILE), which is closed.
QByteArray SavedProfile(void* Profile);

// What a JPEG file says about itself.
struct TJpegFileInfo {
  int Width = 0;
  int Height = 0;
  int Components = 0;
  bool Progressive = false;
  int ColorSpace = 0;  // J_COLOR_SPACE
  std::vector<std::array<std::uint16_t, 64>> QuantTables;
};

// Reads the header of a JPEG file with libjpeg; raises the library's error as the code does.
TJpegFileInfo ReadJpegFileInfo(const QString& FileName);

// The quantisation tables that cjpeg writes for Quality with baseline tables forced
// ("cjpeg -baseline -quality Quality" on a small colour picture), read from its file; none
// when cjpeg fails.
std::vector<std::array<std::uint16_t, 64>> CjpegQuantTables(int Quality);

// The address space a child process measuring a picture's memory is held to, so that a fault
// cannot take the machine.
inline constexpr qint64 kChildAddressSpace = qint64{8} << 30;

// The boxes of a gallery made with the default settings.
inline constexpr TImageBox kThumb{120, 120, 70};
inline constexpr TImageBox kPhoto{800, 600, 80};

// Where the system's colour profiles are installed (icc-profiles-free, ghostscript).
inline const QString kDebianProfiles = QStringLiteral("/usr/share/color/icc/");
inline const QString kGhostscriptProfiles = QStringLiteral("/usr/share/color/icc/ghostscript/");

// A HEIF file of the repository's own test pictures.
QString HeifFixture(const QString& Name);

// Data compressed with zlib (the stream PNG's compressed chunks hold).
QByteArray Deflated(const QByteArray& Data);

using TPixel = std::array<std::uint8_t, 3>;

// The pixel at X, Y of a 24-bit picture.
TPixel PixelAt(const QImage& Image, int X, int Y);

// A 24-bit picture of random values, the same for the same Seed.
QImage NoisePicture(int Width, int Height, unsigned Seed);

// A file whose reads, seeks and bytes read are counted.
class TCountingFile : public QIODevice {
 public:
  explicit TCountingFile(const QString& Path) : File_(Path) {}

  bool open(OpenMode Mode) override {
    return File_.open(Mode) && QIODevice::open(Mode | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return File_.size(); }
  bool seek(qint64 Position) override {
    ++Seeks;
    return QIODevice::seek(Position) && File_.seek(Position);
  }

  qint64 Reads = 0, Seeks = 0, Bytes = 0;

 protected:
  qint64 readData(char* Data, qint64 Most) override {
    ++Reads;
    const qint64 Read = File_.read(Data, Most);
    if (Read > 0) Bytes += Read;
    return Read;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QFile File_;
};

}  // namespace larkspan::picture_test
