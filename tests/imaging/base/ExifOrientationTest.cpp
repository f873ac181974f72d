// The Exif orientation of phone photos: the parser against hand-made and damaged markers, and
// photos tagged by exiftool in all eight orientations against the untagged photo turned by hand.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "QtPrinters.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureHelpers.h"
#include "imaging/PictureLoader.h"
#include "imaging/base/ExifOrientation.h"

namespace larkspan {
namespace {

using picture_test::Fixture;

// ---- Parsing the marker --------------------------------------------------------------------

// An APP1 payload: "Exif\0\0", a TIFF header and IFD0 holding the given 12-byte entries.
class TExifBuilder {
 public:
  explicit TExifBuilder(bool LittleEndian) : Little_(LittleEndian) {
    Bytes_ = QByteArray("Exif\0\0", 6);
    Bytes_ += Little_ ? "II" : "MM";
    Put16(42);
    Put32(8);  // IFD0 right after the header
  }

  TExifBuilder& Count(int Entries) {
    Put16(static_cast<std::uint16_t>(Entries));
    return *this;
  }

  TExifBuilder& Entry(std::uint16_t Tag, std::uint16_t Type, std::uint32_t Items,
                      std::uint16_t Value) {
    Put16(Tag);
    Put16(Type);
    Put32(Items);
    Put16(Value);  // a SHORT sits in the first half of the value field
    Put16(0);
    return *this;
  }

  QByteArray Bytes() const { return Bytes_; }

 private:
  void Put16(std::uint16_t Value) {
    const char Low = static_cast<char>(Value & 0xFF);
    const char High = static_cast<char>(Value >> 8);
    Bytes_ += Little_ ? QByteArray{&Low, 1} + QByteArray{&High, 1}
                      : QByteArray{&High, 1} + QByteArray{&Low, 1};
  }
  void Put32(std::uint32_t Value) {
    const auto Low = static_cast<std::uint16_t>(Value & 0xFFFF);
    const auto High = static_cast<std::uint16_t>(Value >> 16);
    Put16(Little_ ? Low : High);
    Put16(Little_ ? High : Low);
  }

  bool Little_;
  QByteArray Bytes_;
};

constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

TExifOrientation Parse(const QByteArray& Payload) {
  return ParseExifOrientation(reinterpret_cast<const unsigned char*>(Payload.constData()),
                              static_cast<std::size_t>(Payload.size()));
}

TEST(ExifOrientationParse, ReadsEveryValueInBothByteOrders) {
  for (const bool Little : {true, false}) {
    for (int Value = 1; Value <= 8; ++Value) {
      const QByteArray Payload = TExifBuilder(Little)
                                     .Count(3)
                                     .Entry(0x010F, 2, 4, 0)  // Make, before the orientation
                                     .Entry(kOrientation, kShort, 1, Value)
                                     .Entry(0x0131, 2, 4, 0)
                                     .Bytes();
      EXPECT_EQ(Parse(Payload), Value) << (Little ? "II " : "MM ") << Value;
    }
  }
}

struct TDamagedCase {
  const char* What;
  QByteArray Payload;
};

void PrintTo(const TDamagedCase& Case, std::ostream* Out) {
  *Out << Case.What;
}

class ExifDamagedTest : public testing::TestWithParam<TDamagedCase> {};

// Every damaged or unusual marker reads as "upright", never outside its bytes (the sanitizer
// build watches the latter).
TEST_P(ExifDamagedTest, ReadsAsNormal) {
  EXPECT_EQ(Parse(GetParam().Payload), eoNormal);
}

QByteArray Valid6() {
  return TExifBuilder(true).Count(1).Entry(kOrientation, kShort, 1, 6).Bytes();
}

QByteArray WithIfdOffset(std::uint32_t Offset) {
  QByteArray Payload = Valid6();
  Payload[10] = static_cast<char>(Offset & 0xFF);
  Payload[11] = static_cast<char>((Offset >> 8) & 0xFF);
  Payload[12] = static_cast<char>((Offset >> 16) & 0xFF);
  Payload[13] = static_cast<char>(Offset >> 24);
  return Payload;
}

INSTANTIATE_TEST_SUITE_P(
    Markers, ExifDamagedTest,
    testing::Values(
        TDamagedCase{"empty", QByteArray()},
        TDamagedCase{"XMP, not Exif", QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 34)},
        TDamagedCase{"Exif header only", QByteArray("Exif\0\0", 6)},
        TDamagedCase{"bad byte order", QByteArray("Exif\0\0IM*\0\x08\0\0\0", 14)},
        TDamagedCase{"bad magic", QByteArray("Exif\0\0II+\0\x08\0\0\0", 14)},
        TDamagedCase{"no IFD count", QByteArray("Exif\0\0II*\0\x08\0\0\0", 14)},
        TDamagedCase{"IFD inside the header", WithIfdOffset(4)},
        TDamagedCase{"IFD past the end", WithIfdOffset(0xFFFFFFF0u)},
        TDamagedCase{"entry cut short", Valid6().left(Valid6().size() - 3)},
        TDamagedCase{"count larger than the entries",
                     TExifBuilder(true).Count(200).Entry(0x010F, 2, 4, 0).Bytes()},
        TDamagedCase{"no orientation entry",
                     TExifBuilder(false).Count(1).Entry(0x010F, 2, 4, 6).Bytes()},
        TDamagedCase{"value 0",
                     TExifBuilder(true).Count(1).Entry(kOrientation, kShort, 1, 0).Bytes()},
        TDamagedCase{"value 9",
                     TExifBuilder(true).Count(1).Entry(kOrientation, kShort, 1, 9).Bytes()},
        TDamagedCase{"LONG type",
                     TExifBuilder(true).Count(1).Entry(kOrientation, kLong, 1, 6).Bytes()},
        TDamagedCase{"two values",
                     TExifBuilder(true).Count(1).Entry(kOrientation, kShort, 2, 6).Bytes()}));

// ---- Photos tagged by exiftool -------------------------------------------------------------

// Where pixel (X, Y) of the upright picture comes from in the stored one of Width x Height, as
// the Exif standard defines the eight values.
QPoint StoredPixel(int Orientation, int X, int Y, int Width, int Height) {
  switch (Orientation) {
    case 2:
      return {Width - 1 - X, Y};
    case 3:
      return {Width - 1 - X, Height - 1 - Y};
    case 4:
      return {X, Height - 1 - Y};
    case 5:
      return {Y, X};
    case 6:
      return {Y, Height - 1 - X};
    case 7:
      return {Width - 1 - Y, Height - 1 - X};
    case 8:
      return {Width - 1 - Y, X};
    default:
      return {X, Y};
  }
}

QImage TurnedByHand(const QImage& Stored, int Orientation) {
  const bool Swap = Orientation >= 5;
  const int Width = Stored.width();
  const int Height = Stored.height();
  QImage Upright(Swap ? Height : Width, Swap ? Width : Height, QImage::Format_BGR888);
  for (int Y = 0; Y < Upright.height(); ++Y) {
    uchar* Row = Upright.scanLine(Y);
    for (int X = 0; X < Upright.width(); ++X) {
      const QPoint From = StoredPixel(Orientation, X, Y, Width, Height);
      const uchar* Pixel = Stored.constScanLine(From.y()) + 3 * From.x();
      std::copy(Pixel, Pixel + 3, Row + 3 * X);
    }
  }
  return Upright;
}

// The 2592 x 1944 gradient and a real photo, each tagged with every orientation once.
class TaggedPhotosTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Temp_ = new QTemporaryDir;
    for (const char* Source : kSources) {
      for (int Orientation = 1; Orientation <= 8; ++Orientation) {
        const QString Target = Tagged(Source, Orientation);
        ASSERT_TRUE(picture_test::RunProgram(
            QStringLiteral("exiftool"),
            {QStringLiteral("-q"), QStringLiteral("-Orientation#=%1").arg(Orientation),
             QStringLiteral("-o"), Target, Fixture(QString::fromUtf8(Source))}))
            << "exiftool (libimage-exiftool-perl) is needed";
      }
    }
  }
  static void TearDownTestSuite() {
    delete Temp_;
    Temp_ = nullptr;
  }

  static QString Tagged(const char* Source, int Orientation) {
    return Temp_->filePath(QStringLiteral("%1-%2.jpg")
                               .arg(QString::fromUtf8(Source).section(u'/', -1).section(u'.', 0, 0))
                               .arg(Orientation));
  }

  static QImage Load(const QString& FileName, int MaxWidth, int MaxHeight, bool Fast) {
    QImage Bitmap;
    LoadFittedBitmap(FileName, Bitmap, MaxWidth, MaxHeight, Fast);
    return Bitmap;
  }

  static constexpr const char* kSources[] = {"jpeg-variants/gradient-2592x1944.jpg",
                                             "photos/FreshFlower.jpg"};
  static inline QTemporaryDir* Temp_ = nullptr;
};

TEST_F(TaggedPhotosTest, ExiftoolsTagIsRead) {
  for (int Orientation = 1; Orientation <= 8; ++Orientation) {
    const QByteArray Data = ReadWholeFile(Tagged(kSources[1], Orientation));
    const qsizetype At = Data.indexOf(QByteArray("Exif\0\0", 6));
    ASSERT_GE(At, 0);
    const QByteArray Payload = Data.mid(At);  // the rest of the file bounds the reads
    EXPECT_EQ(Parse(Payload), Orientation);
  }
}

// The reduced-scale rule halves while the picture is more than twice the box, the box turned
// with the picture: 2592 x 1944 upright in 800 x 600 is 1/2; stored sideways, its upright
// 1944 x 2592 needs 1/4 to come within twice the box.
TEST_F(TaggedPhotosTest, DecodingScaleUsesTheUprightSize) {
  for (int Orientation = 1; Orientation <= 8; ++Orientation) {
    const TJpegScale Scale = JpegDecodeScale(Tagged(kSources[0], Orientation), 800, 600);
    EXPECT_EQ(Scale.Denominator, Orientation >= 5 ? 4 : 2) << Orientation;
  }
}

struct TBox {
  int Width;
  int Height;
};

// How far the tagged output may stray from the untagged one turned by hand. The decoded pixels
// are identical (exiftool changes no image data), so only the resizers' rounding differs: the
// Lanczos filter is symmetric and agrees but for a few pixels at the edges; the bilinear resize
// samples from the top left, so a mirrored picture is sampled up to a pixel apart. A wrong turn
// of the photo differs by 26 levels or more on average.
struct TTolerance {
  bool Fast;
  double Mean;
  int Max;
};

TEST_F(TaggedPhotosTest, ComeOutUpright) {
  const TBox Boxes[] = {{120, 120}, {800, 600}, {300, 500}};
  const TTolerance Modes[] = {{false, 0.5, 32}, {true, 8.0, 255}};
  for (const char* Source : kSources) {
    for (const TTolerance& Mode : Modes) {
      for (const TBox& Box : Boxes) {
        for (int Orientation = 2; Orientation <= 8; ++Orientation) {
          const bool Swap = Orientation >= 5;
          const QImage Plain =
              Load(Fixture(QString::fromUtf8(Source)), Swap ? Box.Height : Box.Width,
                   Swap ? Box.Width : Box.Height, Mode.Fast);
          const QImage Expected = TurnedByHand(Plain, Orientation);
          const QImage Actual = Load(Tagged(Source, Orientation), Box.Width, Box.Height, Mode.Fast);
          const std::string Case = std::string(Source) + " orientation " +
                                   std::to_string(Orientation) + (Mode.Fast ? " fast " : " best ") +
                                   std::to_string(Box.Width) + "x" + std::to_string(Box.Height);
          ASSERT_EQ(Actual.size(), Expected.size()) << Case;
          EXPECT_LE(picture_test::MeanChannelDifference(Actual, Expected), Mode.Mean) << Case;
          EXPECT_LE(picture_test::MaxChannelDifference(Actual, Expected), Mode.Max) << Case;
        }
      }
    }
  }
}

// Orientation 1, like no tag at all, changes nothing: the same bytes as the untagged photo.
TEST_F(TaggedPhotosTest, NormalOrientationGivesTheUntaggedBytes) {
  QTemporaryDir Out;
  for (const char* Source : kSources) {
    const QString Plain = Out.filePath(QStringLiteral("plain.jpeg"));
    const QString Normal = Out.filePath(QStringLiteral("normal.jpeg"));
    SaveResizedJpeg(Fixture(QString::fromUtf8(Source)), Plain, 120, 120, 70);
    SaveResizedJpeg(Tagged(Source, 1), Normal, 120, 120, 70);
    EXPECT_EQ(ReadWholeFile(Plain), ReadWholeFile(Normal)) << Source;
    EXPECT_EQ(Load(Fixture(QString::fromUtf8(Source)), 400, 300, true),
              Load(Tagged(Source, 1), 400, 300, true))
        << Source;
  }
}

// A resized photo is written upright and without the tag, so every viewer shows it the same.
TEST_F(TaggedPhotosTest, ResizedPhotoIsWrittenUpright) {
  QTemporaryDir Out;
  const QString Dest = Out.filePath(QStringLiteral("1.jpeg"));
  SaveResizedJpeg(Tagged(kSources[1], 6), Dest, 800, 600, 80);
  const picture_test::TJpegFileInfo Info = picture_test::ReadJpegFileInfo(Dest);
  const QImage Plain = Load(Fixture(QString::fromUtf8(kSources[1])), 600, 800, false);
  EXPECT_EQ(QSize(Info.Width, Info.Height), Plain.size().transposed());
  EXPECT_EQ(ReadWholeFile(Dest).indexOf(QByteArray("Exif\0\0", 6)), -1);
}

}  // namespace
}  // namespace larkspan
