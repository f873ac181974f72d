// One picture's memory is bounded: the heaviest pictures within the limits load in a child
// process whose peak memory grows by less than kPictureMemoryBudget. Each prints its figure.

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>

#include "PictureHelpers.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/PluginPicture.h"
#include "imaging/base/PictureLimits.h"

#include <zlib.h>

namespace larkspan {
namespace {

using picture_test::PngChunk;

using picture_test::kChildAddressSpace;

// A bitmap file of Width x Height at Bits bits per pixel (8 with a grey palette; a negative
// height for rows from the top), all its
// pixel bytes present but left as a hole of the file system: zeros that take no disk.
bool WriteSparseBitmap(const QString& Path, qint32 Width, qint32 Height, quint16 Bits) {
  const quint32 Palette = Bits == 8 ? 256 * 4 : 0;
  const quint32 Offset = 54 + Palette;
  const qint64 Stride = (qint64{Width} * Bits + 31) / 32 * 4;
  QByteArray Header(static_cast<qsizetype>(Offset), '\0');
  Header[0] = 'B';
  Header[1] = 'M';
  const qint64 Size = Offset + Stride * std::abs(Height);
  qToLittleEndian<quint32>(static_cast<quint32>(Size), Header.data() + 2);
  qToLittleEndian<quint32>(Offset, Header.data() + 10);
  qToLittleEndian<quint32>(40, Header.data() + 14);
  qToLittleEndian<qint32>(Width, Header.data() + 18);
  qToLittleEndian<qint32>(Height, Header.data() + 22);
  qToLittleEndian<quint16>(1, Header.data() + 26);
  qToLittleEndian<quint16>(Bits, Header.data() + 28);
  for (quint32 Level = 0; Palette != 0 && Level < 256; ++Level) {
    const auto Grey = static_cast<char>(Level);
    Header[54 + 4 * Level] = Header[55 + 4 * Level] = Header[56 + 4 * Level] = Grey;
  }
  QFile File(Path);
  return File.open(QIODevice::WriteOnly) && File.write(Header) == Header.size() &&
         File.resize(Size);
}

// A fixture made progressive by jpegtran whose frame header declares Width x Height: libjpeg
// keeps the coefficients of the whole declared picture and decodes all of it.
bool WriteProgressiveDeclaring(const QString& Path, const char* Fixture, int Width, int Height) {
  if (!picture_test::RunProgram(QStringLiteral("jpegtran"),
                                {QStringLiteral("-progressive"), QStringLiteral("-outfile"), Path,
                                 picture_test::Fixture(QString::fromLatin1(Fixture))}))
    return false;
  QByteArray Data = ReadWholeFile(Path);
  for (qsizetype At = 2; At + 9 <= Data.size();) {
    if (static_cast<uchar>(Data[At + 1]) == 0xC2) {
      qToBigEndian<quint16>(static_cast<quint16>(Height), Data.data() + At + 5);
      qToBigEndian<quint16>(static_cast<quint16>(Width), Data.data() + At + 7);
      QFile File(Path);
      return File.open(QIODevice::WriteOnly) && File.write(Data) == Data.size();
    }
    At += 2 + qFromBigEndian<quint16>(Data.constData() + At + 2);
  }
  return false;
}

struct TBudgetCase {
  const char* Name;
  QSize Box;
  bool Fast;
  QSize Expected;  // the fitted picture
};

void PrintTo(const TBudgetCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class PictureBudgetTest : public testing::TestWithParam<TBudgetCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp_.isValid());
    File_ = Temp_.filePath(QString::fromLatin1(GetParam().Name));
    ASSERT_TRUE(Make(GetParam().Name)) << GetParam().Name;
  }

  bool Make(const std::string& Name) const {
    if (Name == "bitmap-24.bmp") return WriteSparseBitmap(File_, 12288, 16384, 24);
    if (Name == "bitmap-32.bmp") return WriteSparseBitmap(File_, 16384, -12288, 32);
    // Chroma halved across: the most coefficients under libjpeg's cap at this size.
    if (Name == "progressive-422.jpg")
      return WriteProgressiveDeclaring(File_, "jpeg-variants/subsample422.jpg", 16384, 15360);
    return false;
  }

  QTemporaryDir Temp_;
  QString File_;
};

TEST_P(PictureBudgetTest, LoadsWithinTheBudget) {
  const TBudgetCase& Case = GetParam();
  const qint64 Grown = picture_test::PeakGrowthInChild(
      [&] {
        QImage Bitmap;
        LoadFittedBitmap(File_, Bitmap, Case.Box.width(), Case.Box.height(), Case.Fast);
        return Bitmap.size() == Case.Expected;
      },
      kChildAddressSpace);
  std::printf("%s: peak grew by %lld MB\n", Case.Name, static_cast<long long>(Grown >> 20));
  ASSERT_GE(Grown, 0) << "failed, or another size";
  EXPECT_LT(Grown, kPictureMemoryBudget);
}

INSTANTIATE_TEST_SUITE_P(
    AtTheLimits, PictureBudgetTest,
    testing::Values(TBudgetCase{"bitmap-24.bmp", {120, 120}, true, {90, 120}},
                    TBudgetCase{"bitmap-32.bmp", {120, 120}, true, {120, 90}},
                    TBudgetCase{"progressive-422.jpg", {9999, 9999}, true, {9999, 9374}}));

// A 16-bit RGBA PNG of Width x Height, every pixel half-transparent grey: the heaviest picture
// Qt's PNG reader makes (8 bytes a pixel), which is then laid on white.
bool WriteRgba64Png(const QString& Path, int Width, int Height) {
  QByteArray Header(13, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(Width), Header.data());
  qToBigEndian<quint32>(static_cast<quint32>(Height), Header.data() + 4);
  Header[8] = 16;
  Header[9] = 6;
  QByteArray Row(1 + 8 * qsizetype{Width}, '\x80');
  Row[0] = 0;  // no filter
  QByteArray Rows;
  Rows.reserve(Row.size() * Height);
  for (int y = 0; y < Height; ++y) Rows += Row;
  uLongf Size = compressBound(static_cast<uLong>(Rows.size()));
  QByteArray Deflated(static_cast<qsizetype>(Size), '\0');
  if (compress(reinterpret_cast<Bytef*>(Deflated.data()), &Size,
               reinterpret_cast<const Bytef*>(Rows.constData()),
               static_cast<uLong>(Rows.size())) != Z_OK)
    return false;
  Deflated.resize(static_cast<qsizetype>(Size));
  const QByteArray Png = QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", Header) +
                         PngChunk("IDAT", Deflated) + PngChunk("IEND", QByteArray());
  QFile File(Path);
  return File.open(QIODevice::WriteOnly) && File.write(Png) == Png.size();
}

TEST(PluginBudgetTest, SixteenBitPicturesTakeAtMostTheirBytesPerPixel) {
  QTemporaryDir Temp;
  const QString File = Temp.filePath(QStringLiteral("rgba64.png"));
  constexpr int kWidth = 4000;
  constexpr int kHeight = 3000;
  ASSERT_TRUE(WriteRgba64Png(File, kWidth, kHeight));
  const qint64 Grown = picture_test::PeakGrowthInChild(
      [&] {
        QImage Bitmap;
        LoadFittedBitmap(File, Bitmap, 800, 600, false);
        return Bitmap.size() == QSize(800, 600);
      },
      kChildAddressSpace);
  std::printf("rgba64.png (%d x %d): peak grew by %lld MB\n", kWidth, kHeight,
              static_cast<long long>(Grown >> 20));
  ASSERT_GE(Grown, 0) << "failed, or another size";
  // The reader's own rows and the resampler's working picture are small beside it.
  constexpr qint64 kSlack = qint64{32} << 20;
  EXPECT_LT(Grown, kPluginPeakBytesPerPixel * kWidth * kHeight + kSlack);
}

}  // namespace
}  // namespace larkspan
