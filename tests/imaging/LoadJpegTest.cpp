// JPEG files through LoadFittedBitmap: the decoding scale, the fitted size, the decoder's
// settings, grey and CMYK files, and damaged data.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/jpeg/JpegDecode.h"
#include "support/Error.h"

#include <jerror.h>

namespace larkspan {
namespace {

using picture_test::DecodeWith;
using picture_test::Fixture;

// Codes come from jerror.h as JERR_ constants, so the expected number follows the library's own
// enumeration instead of being written out here. Code 12 would give "JPEG error #12".
QString JpegError(int Code) {
  return QStringLiteral("JPEG error #%1").arg(Code);
}

// The message LoadFittedBitmap raises, or an empty text when it succeeds.
QString LoadError(const QString& FileName, QImage& Bitmap, int MaxWidth, int MaxHeight, bool Fast) {
  // Bitmap is captured by reference, so after a failure the caller can still inspect what the load
  // left in it. The second argument is the text returned when the lambda raises nothing; a null
  // QString compares equal to an empty one.
  return test::ErrorMessageOf(
      [&] { LoadFittedBitmap(FileName, Bitmap, MaxWidth, MaxHeight, Fast); }, QString());
}

// Runs the decoder without the resize that LoadFittedBitmap adds, so its pixels can be compared
// with a reference one by one. Both selections must come before Decode. The result can be larger
// than the box: a 2592 x 1944 picture for a 120 x 120 box comes out as 324 x 243.
QImage DecodeStage(const QString& FileName, int MaxWidth, int MaxHeight, bool Fast) {
  TJpegDecoder Decoder(ReadWholeFile(FileName));
  Decoder.SelectQuality(Fast);
  Decoder.SelectScale(MaxWidth, MaxHeight);
  return Decoder.Decode();
}

// The box goes in; the denominator and the size after decoding, not the final fitted size, are
// expected back.
struct TScaleCase {
  const char* File;
  int MaxWidth, MaxHeight;
  int Denominator, Width, Height;
};

class JpegDecodeScaleTest : public testing::TestWithParam<TScaleCase> {};

// One side over twice the box is enough to halve. For the box 1295 x 972, the width 2592 exceeds
// 2590 while the height 1944 is exactly 2 x 972, and the denominator still becomes 2.
TEST_P(JpegDecodeScaleTest, HalvesWhileMoreThanTwiceTheBox) {
  const TScaleCase& Case = GetParam();
  const TJpegScale Scale =
      JpegDecodeScale(Fixture(QString::fromUtf8(Case.File)), Case.MaxWidth, Case.MaxHeight);
  EXPECT_EQ(Scale.Denominator, Case.Denominator);
  EXPECT_EQ(Scale.Width, Case.Width);
  EXPECT_EQ(Scale.Height, Case.Height);
}

// In the first row 324 is still more than 2 x 120, yet halving has stopped at 1/8. Rounding up
// applies to heights too: 19 / 8 = 2.375 gives 3 rows in the elongated file.
INSTANTIATE_TEST_SUITE_P(
    RealFiles, JpegDecodeScaleTest,
    testing::Values(
        // All three tests fire: 1296 x 972, 648 x 486, 324 x 243.
        TScaleCase{"jpeg-variants/gradient-2592x1944.jpg", 120, 120, 8, 324, 243},
        TScaleCase{"jpeg-variants/gradient-2592x1944.jpg", 800, 600, 2, 1296, 972},
        // Exactly twice the box does not fire; one pixel less does, once.
        TScaleCase{"jpeg-variants/gradient-2592x1944.jpg", 1296, 972, 1, 2592, 1944},
        TScaleCase{"jpeg-variants/gradient-2592x1944.jpg", 1295, 972, 2, 1296, 972},
        TScaleCase{"jpeg-variants/gradient-2592x1944.jpg", 1296, 971, 2, 1296, 972},
        // The library rounds scaled sizes up: 1601 / 2 gives 801, 1601 / 8 gives 201.
        TScaleCase{"jpeg-variants/plasma-1601x1200.jpg", 800, 600, 2, 801, 600},
        TScaleCase{"jpeg-variants/plasma-1601x1200.jpg", 400, 300, 4, 401, 300},
        TScaleCase{"jpeg-variants/plasma-1601x1200.jpg", 120, 120, 8, 201, 150},
        TScaleCase{"jpeg-variants/elongated-4800x19.jpg", 120, 120, 8, 600, 3},
        TScaleCase{"jpeg-variants/subsample444.jpg", 800, 600, 1, 640, 512},
        TScaleCase{"jpeg-variants/one-pixel.jpg", 10, 10, 1, 1, 1},
        // Never below 1/8, however small the box.
        TScaleCase{"jpeg-variants/gradient-2592x1944.jpg", 0, 0, 8, 324, 243}));

// Width and Height are the size after both stages, the scaled decode and the resize into the box.
struct TJpegFitCase {
  const char* File;
  int MaxWidth, MaxHeight;
  int Width, Height;
};

// Each case is paired with both values of Fast, because the two modes must agree on size and
// format even though their pixels differ.
class JpegFittedSizeTest : public testing::TestWithParam<std::tuple<TJpegFitCase, bool>> {};

// Nothing here catches an error, so a load that raises one fails the test by itself. The format is
// checked along with the size because code reading the pixels relies on three bytes each, in blue,
// green, red order.
TEST_P(JpegFittedSizeTest, GivesTheFittedSizeInBothModes) {
  const auto& [Case, Fast] = GetParam();
  QImage Bitmap;
  LoadFittedBitmap(Fixture(QString::fromUtf8(Case.File)), Bitmap, Case.MaxWidth, Case.MaxHeight,
                   Fast);
  EXPECT_EQ(Bitmap.format(), QImage::Format_BGR888);
  EXPECT_EQ(Bitmap.width(), Case.Width);
  EXPECT_EQ(Bitmap.height(), Case.Height);
}

// The plasma row shows the two stages: 1601 x 1200 decodes at 1/2 to 801 x 600, then shrinks by
// 800 / 801, and the height 599.25 becomes 599. The gradient row goes to 324 x 243 first, and 243
// x 120 / 324 gives 90.
INSTANTIATE_TEST_SUITE_P(
    RealFiles, JpegFittedSizeTest,
    testing::Combine(
        testing::Values(
            TJpegFitCase{"jpeg-variants/gradient-2592x1944.jpg", 120, 120, 120, 90},
            TJpegFitCase{"jpeg-variants/gradient-2592x1944.jpg", 800, 600, 800, 600},
            TJpegFitCase{"jpeg-variants/plasma-1601x1200.jpg", 800, 600, 800, 599},
            // Never enlarged.
            TJpegFitCase{"jpeg-variants/subsample444.jpg", 1000, 1000, 640, 512},
            TJpegFitCase{"jpeg-variants/one-pixel.jpg", 120, 120, 1, 1},
            // 600 x 3 decoded fits as 120 x 0.6: a strip one pixel high, not an empty picture.
            TJpegFitCase{"jpeg-variants/elongated-4800x19.jpg", 120, 120, 120, 1},
            TJpegFitCase{"jpeg-variants/elongated-4800x19.jpg", 10, 10, 10, 1},
            // A box with no room still gives one pixel.
            TJpegFitCase{"jpeg-variants/gradient-2592x1944.jpg", 0, 0, 1, 1},
            TJpegFitCase{"jpeg-variants/gradient-2592x1944.jpg", -5, 100, 1, 1}),
        testing::Bool()));

// Every file of the variants folder at a 200 x 200 box: its size, or the error it raises.
struct TVariantCase {
  // Relative to jpeg-variants/, which the test puts in front.
  const char* File;
  // Left at 0 in the failing rows, where the test returns before it compares sizes.
  int Width, Height;
  int ErrorCode;  // 0 when the file loads
};

class JpegVariantTest : public testing::TestWithParam<std::tuple<TVariantCase, bool>> {};

// Both modes must report the same code for a bad file, so the error may not depend on the quality
// settings.
TEST_P(JpegVariantTest, LoadsOrFailsWithTheLibrarysCode) {
  const auto& [Case, Fast] = GetParam();
  QImage Bitmap;
  const QString Message =
      LoadError(Fixture(QStringLiteral("jpeg-variants/") + QString::fromUtf8(Case.File)), Bitmap,
                200, 200, Fast);
  // Bitmap starts out null, so finding it null after the error shows that no partly decoded
  // picture was assigned to it.
  if (Case.ErrorCode != 0) {
    EXPECT_EQ(Message, JpegError(Case.ErrorCode));
    EXPECT_TRUE(Bitmap.isNull()) << "the caller's bitmap stays as it was";
    return;
  }
  // Stops here on an unexpected error, since the checks below would then describe an untouched
  // null bitmap and hide the message.
  ASSERT_EQ(Message, QString());
  EXPECT_EQ(Bitmap.format(), QImage::Format_BGR888);
  EXPECT_EQ(Bitmap.size(), QSize(Case.Width, Case.Height));
}

// The truncated files are expected to load at full size: the library treats missing image data as
// a warning and fills the rest. Plasma decodes at 1/8 here, as 1601 / 4 is still just over 2 x
// 200; 201 x 150 then shrinks to 200 x 149.25, giving 149.
INSTANTIATE_TEST_SUITE_P(
    AllVariants, JpegVariantTest,
    testing::Combine(testing::Values(TVariantCase{"gray.jpg", 200, 160, 0},
                                     TVariantCase{"subsample444.jpg", 200, 160, 0},
                                     TVariantCase{"subsample422.jpg", 200, 160, 0},
                                     TVariantCase{"UPPERCASE.JPG", 200, 160, 0},
                                     TVariantCase{"progressive.jpg", 200, 160, 0},
                                     TVariantCase{"restart.jpg", 200, 160, 0},
                                     TVariantCase{"arithmetic.jpg", 200, 160, 0},
                                     TVariantCase{"rgb-colorspace.jpg", 200, 160, 0},
                                     TVariantCase{"cmyk.jpg", 200, 160, 0},
                                     TVariantCase{"truncated-progressive.jpg", 200, 160, 0},
                                     TVariantCase{"truncated-baseline.jpg", 200, 160, 0},
                                     TVariantCase{"one-pixel.jpg", 1, 1, 0},
                                     TVariantCase{"elongated-4800x19.jpg", 200, 1, 0},
                                     TVariantCase{"gradient-2592x1944.jpg", 200, 150, 0},
                                     TVariantCase{"plasma-1601x1200.jpg", 200, 149, 0},
                                     TVariantCase{"header-only.jpg", 0, 0, JERR_NO_IMAGE},
                                     TVariantCase{"empty.jpg", 0, 0, JERR_INPUT_EMPTY},
                                     TVariantCase{"not-a-jpeg.jpg", 0, 0, JERR_NO_SOI}),
                     testing::Bool()));

// The message quotes the extension and carries no JPEG error number, so the refusal comes from the
// check of the name and not from the decoder.
TEST(LoadJpeg, GifNameIsRefusedBeforeReading) {
  QImage Bitmap;
  EXPECT_EQ(
      LoadError(Fixture(QStringLiteral("jpeg-variants/picture.gif")), Bitmap, 200, 200, false),
      QStringLiteral("Unknown picture file extension (.gif)"));
}

// QImage equality covers size, format and pixels. The box of 300 makes both files pass through a
// 1/2 decode and a resize, so the whole path is compared and not just the choice of reader.
TEST(LoadJpeg, UpperCaseExtensionReadsAsJpegLikeItsLowerCaseTwin) {
  QImage Upper;
  QImage Lower;
  LoadFittedBitmap(Fixture(QStringLiteral("jpeg-variants/UPPERCASE.JPG")), Upper, 300, 300, false);
  LoadFittedBitmap(Fixture(QStringLiteral("jpeg-variants/subsample444.jpg")), Lower, 300, 300,
                   false);
  EXPECT_EQ(Upper, Lower);
}

TEST(LoadJpeg, TruncatedFilesKeepTheirDecodedTop) {
  // The library fills what is missing; the part that was there must match the whole file.
  const QImage Whole =
      DecodeStage(Fixture(QStringLiteral("jpeg-variants/restart.jpg")), 1000, 1000, false);
  // Halving would need a side over 2000, so with this box both files are decoded at full scale and
  // their rows line up.
  const QImage Cut = DecodeStage(Fixture(QStringLiteral("jpeg-variants/truncated-baseline.jpg")),
                                 1000, 1000, false);
  // A truncated file still has its header, so its size is the declared one and not that of the
  // surviving rows.
  ASSERT_EQ(Cut.size(), Whole.size());
  // The comparison stays within the first 16 rows, which were decoded from data present in both
  // files. Further down, the cut file may already hold the library's filling.
  EXPECT_EQ(picture_test::MaxChannelDifference(Cut.copy(0, 0, 640, 16), Whole.copy(0, 0, 640, 16)),
            0);
}

// Grey files take different dithering in the two modes, so each must be shown to keep the three
// channels equal.
TEST(LoadJpeg, GreyFileGivesEqualBytesInBothModes) {
  for (const bool Fast : {false, true}) {
    QImage Bitmap;
    LoadFittedBitmap(Fixture(QStringLiteral("jpeg-variants/gray.jpg")), Bitmap, 300, 300, Fast);
    EXPECT_TRUE(picture_test::IsGreyEverywhere(Bitmap)) << "Fast " << Fast;
    // A blank or uniform bitmap would also be grey everywhere; a corner that differs from the
    // centre shows that a picture was really decoded.
    EXPECT_NE(Bitmap.pixel(0, 0), Bitmap.pixel(Bitmap.width() / 2, Bitmap.height() / 2));
  }
}

// The decoded pixels, before any resize, against djpeg run with the same settings.
struct TDjpegCase {
  const char* File;
  // Used for both the width and the height of the box.
  int Box;
  bool Fast;
  // Switches separated by spaces, for the decoder settings alone. The test adds the scale, the
  // output format and the file names.
  const char* Options;
};

class JpegDecoderSettingsTest : public testing::TestWithParam<TDjpegCase> {};

// The two sides share the file and the scale, so a difference in pixels points to the decoder's
// settings.
TEST_P(JpegDecoderSettingsTest, MatchesDjpegExactly) {
  const TDjpegCase& Case = GetParam();
  const QString File = Fixture(QString::fromUtf8(Case.File));
  QTemporaryDir Temp;
  const QString Output = Temp.filePath(QStringLiteral("out.pnm"));
  // The scale is taken from the code under test so that djpeg reduces by the same factor; whether
  // the factor is right is the concern of JpegDecodeScaleTest. For the gradient file and a box of
  // 120 this becomes "-scale 1/8".
  const TJpegScale Scale = JpegDecodeScale(File, Case.Box, Case.Box);
  QStringList Arguments = QString::fromUtf8(Case.Options).split(u' ', Qt::SkipEmptyParts);
  Arguments << QStringLiteral("-scale") << QStringLiteral("1/%1").arg(Scale.Denominator)
            << QStringLiteral("-pnm") << QStringLiteral("-outfile") << Output << File;
  // The reference must exist before anything is compared; the failure text repeats the arguments
  // so that the command can be run by hand.
  const QImage Reference = DecodeWith(QStringLiteral("djpeg"), Arguments, Output);
  ASSERT_FALSE(Reference.isNull()) << "djpeg " << Arguments.join(u' ').toStdString();

  const QImage Decoded = DecodeStage(File, Case.Box, Case.Box, Case.Fast);
  EXPECT_EQ(Decoded.format(), QImage::Format_BGR888);
  // No tolerance is given, because the integer and the fast DCT often differ by just a unit or so,
  // and a looser bound would let the wrong one pass.
  EXPECT_EQ(picture_test::MaxChannelDifference(Decoded, Reference), 0);
}

// The rows record what Fast changes: the DCT method, and for grey files ordered dithering in place
// of Floyd-Steinberg. No row passes -nosmooth, so smooth chroma upsampling stays on in both modes.
// The boxes of 120 and 800 cover decoding at 1/8 and 1/2.
INSTANTIATE_TEST_SUITE_P(
    Settings, JpegDecoderSettingsTest,
    testing::Values(
        TDjpegCase{"jpeg-variants/subsample422.jpg", 1000, false, "-dct int"},
        TDjpegCase{"jpeg-variants/subsample422.jpg", 1000, true, "-dct fast"},
        TDjpegCase{"jpeg-variants/progressive.jpg", 1000, false, "-dct int"},
        TDjpegCase{"jpeg-variants/progressive.jpg", 1000, true, "-dct fast"},
        TDjpegCase{"jpeg-variants/arithmetic.jpg", 1000, false, "-dct int"},
        TDjpegCase{"jpeg-variants/rgb-colorspace.jpg", 1000, false, "-dct int"},
        TDjpegCase{"jpeg-variants/gradient-2592x1944.jpg", 120, false, "-dct int"},
        TDjpegCase{"jpeg-variants/plasma-1601x1200.jpg", 800, true, "-dct fast"},
        TDjpegCase{"jpeg-variants/gray.jpg", 1000, false, "-dct int -colors 236 -dither fs"},
        TDjpegCase{"jpeg-variants/gray.jpg", 1000, true, "-dct fast -colors 236 -dither ordered"},
        TDjpegCase{"jpeg-variants/gray.jpg", 300, true, "-dct fast -colors 236 -dither ordered"}));

// Grey decoding goes through a palette of 236 entries, so the number of distinct levels is bounded
// by it.
TEST(LoadJpeg, GreyFileHasAtMost236Levels) {
  const QImage Decoded =
      DecodeStage(Fixture(QStringLiteral("jpeg-variants/gray.jpg")), 1000, 1000, false);
  // One flag for each possible byte value. Only the first byte of each three-byte pixel is looked
  // at, which is enough when the channels of a grey picture are equal.
  std::array<bool, 256> Seen{};
  for (int y = 0; y < Decoded.height(); ++y)
    for (int x = 0; x < Decoded.width(); ++x) Seen[Decoded.constScanLine(y)[3 * x]] = true;
  // An upper bound and not an equality, because a picture need not use the whole palette.
  EXPECT_LE(std::count(Seen.begin(), Seen.end(), true), 236);
}

TEST(LoadJpeg, CmykFileMatchesImageMagick) {
  const QString File = Fixture(QStringLiteral("jpeg-variants/cmyk.jpg"));
  QTemporaryDir Temp;
  const QString Output = Temp.filePath(QStringLiteral("cmyk.png"));
  // An independent CMYK conversion serves as the reference, since comparing with the same library
  // would not reveal inverted or swapped inks.
  const QImage Reference =
      DecodeWith(QStringLiteral("/usr/bin/convert"),
                 {File, QStringLiteral("-colorspace"), QStringLiteral("sRGB"), Output}, Output);
  ASSERT_FALSE(Reference.isNull());

  const QImage Decoded = DecodeStage(File, 1000, 1000, false);
  // One unit is allowed for rounding, which can differ between two conversions to RGB.
  EXPECT_LE(picture_test::MaxChannelDifference(Decoded, Reference), 1);
  QImage Bitmap;
  // The limit below is the one unit of the conversion plus one for the horizontal and one for the
  // vertical pass, 3 in all.
  LoadFittedBitmap(File, Bitmap, 1000, 1000, false);
  // One more unit per pass of the filter at scale 1.
  EXPECT_LE(picture_test::MaxChannelDifference(Bitmap, Reference), 3);
}

// The JPEG stream Data with the picture size in its frame header replaced.
QByteArray WithDeclaredSize(QByteArray Data, int Width, int Height) {
  // Skips the two bytes of the start-of-image marker.
  qsizetype At = 2;
  // Nine bytes must remain because the last one written below is At + 8. The casts to uchar matter
  // wherever char is signed: 0xFF would otherwise compare as -1.
  while (At + 9 <= Data.size() && static_cast<uchar>(Data[At]) == 0xFF) {
    const auto Marker = static_cast<uchar>(Data[At + 1]);
    // Baseline and progressive Huffman frames; a file with another frame type, such as arithmetic
    // coding, runs on to the empty result.
    if (Marker == 0xC0 || Marker == 0xC2) {
      // After the marker come two bytes of length and one of sample precision, so the height
      // starts at offset 5 and the width at 7, high byte first. A side of 16000 is 0x3E80 and is
      // stored as 0x3E, 0x80.
      Data[At + 5] = static_cast<char>(Height >> 8);
      Data[At + 6] = static_cast<char>(Height & 0xFF);
      Data[At + 7] = static_cast<char>(Width >> 8);
      Data[At + 8] = static_cast<char>(Width & 0xFF);
      return Data;
    }
    // The stored length counts its own two bytes but not the marker, hence the extra 2: length
    // bytes 00 10 move on by 18.
    At += 2 + (static_cast<uchar>(Data[At + 2]) << 8) + static_cast<uchar>(Data[At + 3]);
  }
  // No frame header was found. The empty result lets a caller tell this from a patched stream.
  return QByteArray();
}

// Only the header is changed, so the files stay small while announcing up to 65000 x 65000 pixels.
// That is under libjpeg's own limit of 65500 a side, so the refusal has to come from the loader.
TEST(LoadJpeg, HugeDeclaredSizesNeitherExhaustMemoryNorHang) {
  struct {
    const char* File;
    // Declared as both width and height, which is why the expected message uses %2 twice.
    int Side;
    bool Refused;  // beyond the picture limit, refused by name and size before decoding
  } const Cases[] = {
      // A progressive file would need gigabytes of coefficients before its first row.
      {"jpeg-variants/progressive.jpg", 65000, true},
      {"jpeg-variants/progressive.jpg", 20000, true},
      // A baseline file within the limit is decoded row by row, at 1/8: 2000 x 2000 of mostly
      // missing data.
      {"jpeg-variants/subsample444.jpg", 16000, false},
  };
  QTemporaryDir Temp;
  for (const auto& Case : Cases) {
    const QString Name = Temp.filePath(QStringLiteral("huge.jpg"));
    QFile File(Name);
    // The same name is written again for each case, so the previous content has to be cut off.
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray Data = WithDeclaredSize(ReadWholeFile(Fixture(QString::fromUtf8(Case.File))),
                                             Case.Side, Case.Side);
    ASSERT_FALSE(Data.isEmpty());
    File.write(Data);
    File.close();
    QImage Bitmap;
    const QString Message = LoadError(Name, Bitmap, 64, 64, true);
    if (Case.Refused) {
      EXPECT_EQ(Message,
                QStringLiteral("The picture %1 is too large (%2 x %2)").arg(Name).arg(Case.Side))
          << Case.File;
    } else {
      // The data runs out long before 16000 rows, which is a warning and not an error. The 2000 x
      // 2000 decode is then resized to the box.
      EXPECT_EQ(Message, QString());
      EXPECT_EQ(Bitmap.size(), QSize(64, 64));
    }
  }
}

TEST(LoadJpeg, PictureWithoutPixelsIsAJpegError) {
  QTemporaryDir Temp;
  const QString Name = Temp.filePath(QStringLiteral("empty-picture.jpg"));
  const QByteArray Original =
      ReadWholeFile(Fixture(QStringLiteral("jpeg-variants/subsample444.jpg")));
  // One side is zero at a time, so a check of just the width or just the height would be caught.
  for (const QSize Declared : {QSize(640, 0), QSize(0, 512)}) {
    QFile File(Name);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(WithDeclaredSize(Original, Declared.width(), Declared.height()));
    File.close();
    for (const bool Fast : {false, true}) {
      QImage Bitmap;
      // The library's own code is expected in both modes, not a one-pixel picture such as a box
      // without room gives.
      EXPECT_EQ(LoadError(Name, Bitmap, 120, 120, Fast), JpegError(JERR_EMPTY_IMAGE));
    }
  }
}

// Damaged data must end in an error or a picture, never in a crash, a hang or a read outside
// the file (the sanitizer build watches the latter).
class DamagedJpegTest : public testing::TestWithParam<const char*> {};

// Applies one of four kinds of damage, chosen by Random. Data is taken by value, so the caller's
// original stays intact for the next round. It must not be empty, because the range of Position
// ends at Data.size() - 1.
QByteArray Damage(QByteArray Data, std::mt19937& Random) {
  std::uniform_int_distribution<int> Kind(0, 3);
  std::uniform_int_distribution<qsizetype> Position(0, Data.size() - 1);
  std::uniform_int_distribution<int> Byte(0, 255);
  switch (Kind(Random)) {
    case 0:
      // Keeps between 0 and size - 1 bytes, so at least one byte is lost and an empty file is
      // possible.
      return Data.left(Position(Random));
    case 1:
      // The positions may coincide and a new byte may equal the old one, so a round can change
      // fewer than four bytes.
      for (int i = 0; i < 4; ++i) Data[Position(Random)] = static_cast<char>(Byte(Random));
      return Data;
    case 2:
      // The header, where sizes, tables and component counts live.
      for (int i = 0; i < 2; ++i) Data[Position(Random) % 700] = static_cast<char>(Byte(Random));
      return Data;
    default:
      // Flips a single bit near the start. A draw of 13 gives 13 % 8 = 5 and the mask 0x20. The
      // remainder never exceeds the position drawn, so it stays inside the data even for files
      // shorter than 700 bytes.
      Data[Position(Random) % 700] ^= static_cast<char>(1 << (Byte(Random) % 8));
      return Data;
  }
}

TEST_P(DamagedJpegTest, LoadsOrRaisesAJpegError) {
  const QByteArray Original = ReadWholeFile(Fixture(QString::fromUtf8(GetParam())));
  QTemporaryDir Temp;
  const QString Name = Temp.filePath(QStringLiteral("damaged.jpg"));
  // The fixed seed makes a failing round repeatable with the same standard library; the
  // distributions may map the engine's numbers differently in another one.
  std::mt19937 Random(20240611);
  for (int Round = 0; Round < 150; ++Round) {
    const QByteArray Data = Damage(Original, Random);
    QFile File(Name);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(Data);
    File.close();
    QImage Bitmap;
    // Odd rounds run in Fast mode, so the 150 rounds split evenly between the modes.
    const QString Message = LoadError(Name, Bitmap, 64, 64, Round % 2 == 1);
    if (Message.isEmpty()) {
      // An empty message means that a picture was returned, and it must then meet the same
      // promises as one from a sound file: the usual format and 1 to 64 pixels a side.
      EXPECT_EQ(Bitmap.format(), QImage::Format_BGR888) << "round " << Round;
      EXPECT_TRUE(Bitmap.width() >= 1 && Bitmap.width() <= 64) << "round " << Round;
      EXPECT_TRUE(Bitmap.height() >= 1 && Bitmap.height() <= 64) << "round " << Round;
    } else {
      EXPECT_TRUE(Message.startsWith(QStringLiteral("JPEG error #"))) << Message.toStdString();
    }
  }
}

// The four files lead through different parts of the decoder: subsampled colour, progressive
// scans, the grey palette and the CMYK conversion.
INSTANTIATE_TEST_SUITE_P(Files, DamagedJpegTest,
                         testing::Values("jpeg-variants/subsample422.jpg",
                                         "jpeg-variants/progressive.jpg", "jpeg-variants/gray.jpg",
                                         "jpeg-variants/cmyk.jpg"));

}  // namespace
}  // namespace larkspan
