// WebP, PNG and TIFF photos read through Qt's image plugins: every variant the formats' tools
// write, their Exif orientation and colour profile, and the files that cannot be read.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "TestFiles.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/PluginMetadata.h"
#include "imaging/PluginPicture.h"
#include "imaging/base/ExifOrientation.h"

namespace larkspan {
namespace {

using picture_test::Deflated;

using picture_test::PngChunk;

using picture_test::IsGreyEverywhere;

// The path of a picture in the plugin fixture directory. Name is joined on unchecked, so a
// misspelt name shows only when a test tries to read the file.
QString Plugin(const QString& Name) {
  return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/plugin/") + Name;
}

// Channels are ints from 0 to 255 in red, green, blue order, while the loaded bitmaps hold blue
// first; Difference pairs them up.
struct TColour {
  int Red;
  int Green;
  int Blue;
};

constexpr TColour kRed{255, 0, 0};
constexpr TColour kBlue{0, 0, 255};
// Half-transparent blue over white.
constexpr TColour kBlueOnWhite{128, 128, 255};
// 30 and 80 percent of 255: 76.5 rounded up to 77, and exactly 204.
constexpr TColour kGrey30{77, 77, 77};
constexpr TColour kGrey80{204, 204, 204};
// The same levels under Ghostscript's sgray.icc (gamma 1.8), in sRGB as LittleCMS gives them.
constexpr TColour kGrey30Gamma18{95, 95, 95};
constexpr TColour kGrey80Gamma18{214, 214, 214};
// (200, 100, 50) and (60, 140, 210) in Adobe RGB, in sRGB by
// "transicc -i compatibleWithAdobeRGB1998.icc -o *sRGB -t 1 -b", the second clipped.
constexpr TColour kAdobeFirst{227, 100, 42};
constexpr TColour kAdobeSecond{0, 141, 213};

// Two points of a two-part picture: (10, 10) and, 20 pixels on, to the right or below.
struct TPictureCase {
  // Width and Height are the size expected after loading, with the orientation already applied: a
  // 40 x 20 picture turned by its Exif data is listed as 20 x 40. Tolerance bounds the error of
  // each channel in best quality mode; the fast mode is granted four levels more.
  const char* Name;
  int Width;
  int Height;
  TColour First;
  TColour Second;
  int Tolerance;
};

// GoogleTest finds this operator through the type's namespace and prints the file name for a
// failing case, instead of a dump of the structure's bytes.
std::ostream& operator<<(std::ostream& Out, const TPictureCase& Case) {
  return Out << Case.Name;
}

// The largest error of one channel at X, Y. It reads raw bytes, three to a pixel with blue first,
// and checks neither format nor bounds, so callers assert both before. Example: bytes 255, 127,
// 127 against kBlueOnWhite give errors 0, 1 and 1, hence 1.
int Difference(const QImage& Image, int X, int Y, TColour Expected) {
  const uchar* Pixel = Image.constScanLine(Y) + 3 * X;
  return std::max({std::abs(Pixel[0] - Expected.Blue), std::abs(Pixel[1] - Expected.Green),
                   std::abs(Pixel[2] - Expected.Red)});
}

class PluginPictureTest : public testing::TestWithParam<TPictureCase> {};

// The 200 x 200 box is larger than every picture listed, so the expected sizes also show that
// small pictures are not enlarged.
TEST_P(PluginPictureTest, LoadsUprightInBothModes) {
  const TPictureCase& Case = GetParam();
  for (const bool Fast : {false, true}) {
    SCOPED_TRACE(Fast ? "fast" : "best quality");
    QImage Bitmap;
    LoadFittedBitmap(Plugin(QString::fromUtf8(Case.Name)), Bitmap, 200, 200, Fast);
    // Format and size are asserted, not merely expected: the pixel checks below would read wrong
    // or foreign memory if either differed.
    ASSERT_EQ(Bitmap.format(), QImage::Format_BGR888);
    ASSERT_EQ(Bitmap.size(), QSize(Case.Width, Case.Height));
    const bool Wide = Case.Width > Case.Height;
    // The bilinear resize blends a flat area with itself twice, each blend losing up to two
    // levels.
    const int Tolerance = Case.Tolerance + (Fast ? 4 : 0);
    EXPECT_LE(Difference(Bitmap, 10, 10, Case.First), Tolerance);
    // The second point must follow the longer side: x = 30 lies outside a picture 20 pixels wide,
    // and y = 30 outside one 20 pixels high.
    EXPECT_LE(Difference(Bitmap, Wide ? 30 : 10, Wide ? 10 : 30, Case.Second), Tolerance);
  }
}

// A tolerance of 0 demands exact colours. Half-transparent pictures get 1, as blending 50 percent
// may round either way; the Adobe RGB ones get 2, their expected colours coming from a separate
// conversion; the lossy WebP gets 12 for its compression.
INSTANTIATE_TEST_SUITE_P(
    Variants, PluginPictureTest,
    testing::Values(TPictureCase{"rgb8.png", 40, 20, kRed, kBlue, 0},
                    TPictureCase{"rgb16.png", 40, 20, kRed, kBlue, 0},
                    TPictureCase{"palette.png", 40, 20, kRed, kBlue, 0},
                    TPictureCase{"alpha.png", 40, 20, kRed, kBlueOnWhite, 1},
                    TPictureCase{"grey.png", 40, 20, kGrey30, kGrey80, 0},
                    TPictureCase{"grey-profile.png", 40, 20, kGrey30Gamma18, kGrey80Gamma18, 0},
                    TPictureCase{"exif-rotated.png", 20, 40, kRed, kBlue, 0},
                    TPictureCase{"adobe.png", 40, 20, kAdobeFirst, kAdobeSecond, 2},
                    TPictureCase{"lossless.webp", 40, 20, kRed, kBlue, 0},
                    TPictureCase{"lossy.webp", 40, 20, kRed, kBlue, 12},
                    TPictureCase{"alpha.webp", 40, 20, kRed, kBlueOnWhite, 1},
                    TPictureCase{"animated.webp", 40, 20, kRed, kBlue, 0},
                    TPictureCase{"exif-rotated.webp", 20, 40, kRed, kBlue, 0},
                    TPictureCase{"adobe.webp", 40, 20, kAdobeFirst, kAdobeSecond, 2},
                    TPictureCase{"rgb.tif", 40, 20, kRed, kBlue, 0},
                    TPictureCase{"multipage.tif", 40, 20, kRed, kBlue, 0},
                    TPictureCase{"rotated.tiff", 20, 40, kRed, kBlue, 0},
                    TPictureCase{"adobe.tif", 40, 20, kAdobeFirst, kAdobeSecond, 2}));

// The parameterised test looks at two points only, and its fast mode would let the channels drift
// apart by up to four levels; here every pixel must have three equal channels.
TEST(PluginPictureGreyTest, GreyPicturesStayGrey) {
  for (const char* Name : {"grey.png", "grey-profile.png"}) {
    QImage Bitmap;
    LoadFittedBitmap(Plugin(QString::fromUtf8(Name)), Bitmap, 200, 200, false);
    EXPECT_TRUE(IsGreyEverywhere(Bitmap)) << Name;
  }
}

// A 40 x 20 picture is halved to 20 x 10 by its longer side. The turned one is upright at 20 x 40,
// so its height is the side that meets the box and it becomes 10 x 20.
TEST(PluginPictureFitTest, LargerPicturesAreFittedIntoTheBox) {
  for (const char* Name : {"rgb8.png", "lossless.webp", "rgb.tif", "exif-rotated.png"}) {
    QImage Bitmap;
    LoadFittedBitmap(Plugin(QString::fromUtf8(Name)), Bitmap, 20, 20, false);
    const bool Turned = QString::fromUtf8(Name).startsWith(u"exif");
    EXPECT_EQ(Bitmap.size(), Turned ? QSize(10, 20) : QSize(20, 10)) << Name;
  }
}

// All three files declare 40 x 20, so each estimate must be 800 pixels times the same constant,
// whatever the format or the compressed size.
TEST(PluginPictureFitTest, MemoryIsEstimatedFromTheDeclaredSize) {
  for (const char* Name : {"rgb8.png", "lossless.webp", "rgb.tif"})
    EXPECT_EQ(EstimatedLoadingMemory(Plugin(QString::fromUtf8(Name))),
              40 * 20 * kPluginPeakBytesPerPixel)
        << Name;
}

class PluginFileTest : public testing::Test {
 protected:
  // A failed write is reported but the path is still returned, so the test goes on and may fail
  // again on loading.
  QString Make(const QString& Name, const QByteArray& Data) {
    const QString Path = Temp_.filePath(Name);
    EXPECT_TRUE(test::WriteFile(Path, Data)) << Path.toStdString();
    return Path;
  }
  // A path inside the directory without creating anything there, for tests of missing files.
  QString Path(const QString& Name) const { return Temp_.filePath(Name); }

  static QString LoadError(const QString& FileName) {
    QImage Bitmap;
    return test::ErrorMessageOf([&] { LoadFittedBitmap(FileName, Bitmap, 200, 200, false); });
  }

 private:
  // The directory and its files are deleted with the fixture object, which GoogleTest creates anew
  // for each test, so tests cannot see each other's files.
  QTemporaryDir Temp_;
};

// The bytes are those of fixtures that load under their usual names, so a failure here can come
// only from how the extension is compared.
TEST_F(PluginFileTest, ExtensionsAreReadInAnyCase) {
  const QByteArray Png = test::FileBytes(Plugin(QStringLiteral("rgb8.png")));
  const QByteArray Webp = test::FileBytes(Plugin(QStringLiteral("lossless.webp")));
  const QByteArray Tiff = test::FileBytes(Plugin(QStringLiteral("rgb.tif")));
  const QList<QPair<const char*, QByteArray>> Files = {
      {"a.PNG", Png}, {"b.Png", Png}, {"c.WEBP", Webp}, {"d.TIF", Tiff}, {"e.Tiff", Tiff}};
  for (const auto& [Name, Data] : Files) {
    QImage Bitmap;
    LoadFittedBitmap(Make(QString::fromUtf8(Name), Data), Bitmap, 200, 200, false);
    EXPECT_EQ(Bitmap.size(), QSize(40, 20)) << Name;
  }
}

// The whole message is compared: a missing file must be told apart from a damaged one, whose
// message starts with "The photo".
TEST_F(PluginFileTest, MissingFilesCannotBeOpened) {
  for (const char* Name : {"gone.png", "gone.webp", "gone.tif", "gone.TIFF"}) {
    const QString File = Path(QString::fromUtf8(Name));
    EXPECT_EQ(LoadError(File), QStringLiteral("Cannot open file ") + File);
  }
}

TEST_F(PluginFileTest, DamagedFilesNameThePhoto) {
  const QByteArray Png = test::FileBytes(Plugin(QStringLiteral("rgb8.png")));
  const QByteArray Webp = test::FileBytes(Plugin(QStringLiteral("lossy.webp")));
  const QByteArray Tiff = test::FileBytes(Plugin(QStringLiteral("rgb.tif")));
  const QByteArray Jpeg = test::FileBytes(picture_test::Fixture("jpeg-variants/one-pixel.jpg"));
  // Three kinds of damage: no bytes at all, the first half of a good file, and content that does
  // not match the extension. Most of the last kind are whole, valid pictures, so the loader must
  // refuse them by their name's format and not fall back on detecting the real one.
  const QList<QPair<const char*, QByteArray>> Files = {{"empty.png", {}},
                                                       {"empty.webp", {}},
                                                       {"empty.tif", {}},
                                                       {"half.png", Png.left(Png.size() / 2)},
                                                       {"half.webp", Webp.left(Webp.size() / 2)},
                                                       {"half.tif", Tiff.left(Tiff.size() / 2)},
                                                       {"jpeg.png", Jpeg},
                                                       {"png.webp", Png},
                                                       {"webp.tiff", Webp},
                                                       {"tiff.png", Tiff},
                                                       {"text.png", "not a picture at all"}};
  for (const auto& [Name, Data] : Files) {
    const QString File = Make(QString::fromUtf8(Name), Data);
    const QString Message = LoadError(File);
    // The length check below requires at least four characters after this prefix, so an empty
    // reason fails the test.
    const QString Start = QStringLiteral("The photo ") + File + QStringLiteral(" cannot be read: ");
    EXPECT_TRUE(Message.startsWith(Start)) << Name << ": " << Message.toStdString();
    // A reason follows, never Qt's "Unknown error".
    EXPECT_GT(Message.size(), Start.size() + 3) << Name;
    EXPECT_FALSE(Message.contains(u"Unknown error")) << Name << ": " << Message.toStdString();
  }
}

// A PNG header declaring Width x Height of 8-bit RGB, and no pixels.
QByteArray PngDeclaring(quint32 Width, quint32 Height) {
  QByteArray Header(13, '\0');
  qToBigEndian<quint32>(Width, Header.data());
  qToBigEndian<quint32>(Height, Header.data() + 4);
  // Depth 8 and colour type 2 mean RGB. The last three bytes stay zero: the standard compression
  // and filtering, and no interlacing.
  Header[8] = 8;
  Header[9] = 2;
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", Header) +
         PngChunk("IDAT", QByteArray()) + PngChunk("IEND", QByteArray());
}

// A WebP header declaring a canvas of Width x Height, and no frame.
QByteArray WebpDeclaring(quint32 Width, quint32 Height) {
  QByteArray Canvas(10, '\0');
  // The order of the two stores matters. This one writes bytes 4 to 7 and spills into the height's
  // first byte, which the next store then sets. That one starts at byte 6, the width's top byte,
  // and clears it, so Width may be at most 65536. For 60000 x 60000 bytes 4 to 9 become 5f ea 00
  // 5f ea 00.
  qToLittleEndian<quint32>(Width - 1, Canvas.data() + 4);  // 24 bits each
  qToLittleEndian<quint32>((Height - 1) << 8, Canvas.data() + 6);
  // The lengths are given explicitly because the literal contains zero bytes. The RIFF size
  // written below counts everything after itself: 4 + 4 + 4 + 10 = 22.
  QByteArray Riff = QByteArray("WEBPVP8X") + QByteArray("\x0a\0\0\0", 4) + Canvas;
  QByteArray Size(4, '\0');
  qToLittleEndian<quint32>(static_cast<quint32>(Riff.size()), Size.data());
  return "RIFF" + Size + Riff;
}

// A grey TIFF declaring Width x Height in one strip of one byte.
QByteArray TiffDeclaring(quint32 Width, quint32 Height) {
  const quint16 kShort = 3;
  const quint16 kLong = 4;
  const struct {
    quint16 Tag;
    quint16 Type;
    quint32 Value;
  } Entries[] = {{256, kLong, Width}, {257, kLong, Height}, {258, kShort, 8},
                 {259, kShort, 1},    {262, kShort, 1},     {273, kLong, 8},
                 {277, kShort, 1},    {278, kLong, Height}, {279, kLong, 1}};
  // The directory follows the header directly, at offset 8. The strip offset is 8 too, so the
  // single byte of image data is the directory's own first byte and no pixels need be appended.
  QByteArray Tiff("II*\0\x08\0\0\0", 8);
  QByteArray Field(12, '\0');
  qToLittleEndian<quint16>(std::size(Entries), Field.data());
  Tiff += Field.left(2);
  for (const auto& Entry : Entries) {
    // The buffer is reused, and a short value sets just two of the four value bytes; without
    // clearing, the other two would keep part of the entry before.
    Field.fill('\0');
    qToLittleEndian<quint16>(Entry.Tag, Field.data());
    qToLittleEndian<quint16>(Entry.Type, Field.data() + 2);
    qToLittleEndian<quint32>(1, Field.data() + 4);
    if (Entry.Type == kShort)
      qToLittleEndian<quint16>(static_cast<quint16>(Entry.Value), Field.data() + 8);
    else
      qToLittleEndian<quint32>(Entry.Value, Field.data() + 8);
    Tiff += Field;
  }
  // A next-directory offset of zero ends the list: the file has one page.
  return Tiff + QByteArray(4, '\0');
}

// The extension in Name picks the reader, so it must suit the format that Make writes.
struct TDeclaredCase {
  const char* Name;
  QByteArray (*Make)(quint32, quint32);
};

TEST_F(PluginFileTest, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  const TDeclaredCase Formats[] = {
      {"huge.png", PngDeclaring}, {"huge.webp", WebpDeclaring}, {"huge.tif", TiffDeclaring}};
  // The last size has only 6.55 million pixels, fewer than the 12 million of the 4000 x 3000 file
  // that passes the size check below, so it must be refused for its long side alone. The first has
  // 3.6 billion pixels, more than a signed 32-bit product can hold.
  const struct {
    quint32 Width;
    quint32 Height;
  } Sizes[] = {{60000, 60000}, {20000, 9000}, {65501, 100}};
  for (const TDeclaredCase& Format : Formats) {
    for (const auto& Size : Sizes) {
      const QString File =
          Make(QString::fromUtf8(Format.Name), Format.Make(Size.Width, Size.Height));
      EXPECT_EQ(LoadError(File), QStringLiteral("The picture %1 is too large (%2 x %3)")
                                     .arg(File)
                                     .arg(Size.Width)
                                     .arg(Size.Height));
    }
    // Within the limits, the same file without pixels is merely damaged.
    const QString Small = Make(QString::fromUtf8(Format.Name), Format.Make(4000, 3000));
    // The size refusal begins "The picture" and the damage report "The photo", so this prefix
    // proves that the file got past the size check.
    EXPECT_TRUE(LoadError(Small).startsWith(QStringLiteral("The photo ") + Small))
        << LoadError(Small).toStdString();
  }
}

TEST(PngProfileTest, InflatesOnlyWholeProfilesOfSaneSize) {
  const QByteArray Profile = test::FileBytes(QStringLiteral("/usr/share/color/icc/sRGB.icc"));
  // Guards against a missing or tiny system profile, with which the checks below would prove
  // little.
  ASSERT_GT(Profile.size(), 100);
  // The name takes 11 bytes, its terminator is byte 11 and the compression method byte 12, which
  // is the byte changed further down.
  const QByteArray Chunk = QByteArray("ICC profile\0\0", 13) + Deflated(Profile);
  EXPECT_EQ(InflatePngProfile(Chunk), Profile);
  // The cut removes the stream's four-byte checksum and some data before it. A partial profile
  // must come back empty, not shortened.
  EXPECT_TRUE(InflatePngProfile(Chunk.left(Chunk.size() - 10)).isEmpty());
  // Here the name is empty: the first zero ends it and the second is the method.
  EXPECT_TRUE(InflatePngProfile(QByteArray("\0\0", 2) + Deflated(Profile)).isEmpty());
  QByteArray OtherMethod = Chunk;
  OtherMethod[12] = 1;
  EXPECT_TRUE(InflatePngProfile(OtherMethod).isEmpty());
  // A few kilobytes that would inflate to far more than any profile.
  const QByteArray Bomb = QByteArray("bomb\0\0", 6) + Deflated(QByteArray(64 << 20, '\0'));
  // Shows that the chunk itself is small, so its refusal must rest on the 64 MB it inflates to.
  EXPECT_LT(Bomb.size(), 100 * 1024);
  EXPECT_TRUE(InflatePngProfile(Bomb).isEmpty());
}

// The chunks of a PNG file: type and whole chunk, in file order.
QList<QPair<QByteArray, QByteArray>> PngChunks(const QByteArray& Png) {
  QList<QPair<QByteArray, QByteArray>> Chunks;
  // The walk starts behind the 8-byte signature. A chunk is its data plus 12 bytes for length,
  // type and checksum, so an empty IEND takes exactly 12 and still satisfies the condition. Chunks
  // are kept whole, ready to be joined again in another order.
  for (qsizetype At = 8; At + 12 <= Png.size();) {
    const qsizetype Size = 12 + qFromBigEndian<quint32>(Png.constData() + At);
    Chunks.append({Png.mid(At + 4, 4), Png.mid(At, Size)});
    At += Size;
  }
  return Chunks;
}

TEST_F(PluginFileTest, PngExifAfterThePixelsTurnsThePicture) {
  // Writers may put eXIf after the image data; it still counts.
  QByteArray Moved("\x89PNG\r\n\x1a\n", 8);
  QByteArray Exif;
  const auto Chunks = PngChunks(test::FileBytes(Plugin(QStringLiteral("exif-rotated.png"))));
  for (const auto& [Type, Chunk] : Chunks) {
    // The chunk is held back here and written just before IEND. Its checksum covers type and data
    // but not position, so it stays valid when moved.
    if (Type == "eXIf") {
      Exif = Chunk;
      continue;
    }
    if (Type == "IEND") Moved += Exif;
    Moved += Chunk;
  }
  // Without these two checks a fixture lacking the chunk, or a failed move, would leave the late
  // position untested.
  ASSERT_FALSE(Exif.isEmpty());
  ASSERT_LT(Moved.indexOf("IDAT"), Moved.indexOf("eXIf"));
  QImage Bitmap;
  LoadFittedBitmap(Make(QStringLiteral("late-exif.png"), Moved), Bitmap, 200, 200, false);
  EXPECT_EQ(Bitmap.size(), QSize(20, 40));
}

// Picks the reader by the lower-case extension; any name other than .png or .webp goes to the TIFF
// reader, which serves both .tif and .tiff.
TPictureMetadata MetadataOf(const QString& Name) {
  QFile File(Plugin(Name));
  EXPECT_TRUE(File.open(QIODevice::ReadOnly)) << Name.toStdString();
  if (Name.endsWith(u".png")) return ReadPngMetadata(File);
  if (Name.endsWith(u".webp")) return ReadWebpMetadata(File);
  return ReadTiffMetadata(File);
}

// One parser serves all three formats, so each reader must deliver its Exif bytes in a form that
// this parser accepts.
TExifOrientation OrientationOf(const TPictureMetadata& Found) {
  return ParseExifOrientation(reinterpret_cast<const unsigned char*>(Found.Exif.constData()),
                              static_cast<std::size_t>(Found.Exif.size()));
}

// The profile must equal the installed file byte for byte, although PNG stores it compressed. The
// turned pictures carry none, and the readers must then leave it empty rather than supply a
// default.
TEST(PluginMetadataTest, ReadsTheProfileAndOrientationOfEachFormat) {
  const QByteArray Adobe =
      test::FileBytes(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
  for (const char* Name : {"adobe.png", "adobe.webp", "adobe.tif"}) {
    const TPictureMetadata Found = MetadataOf(QString::fromUtf8(Name));
    EXPECT_EQ(Found.Icc, Adobe) << Name;
    EXPECT_EQ(OrientationOf(Found), eoNormal) << Name;
  }
  for (const char* Name : {"exif-rotated.png", "exif-rotated.webp", "rotated.tiff"}) {
    const TPictureMetadata Found = MetadataOf(QString::fromUtf8(Name));
    EXPECT_EQ(OrientationOf(Found), eoRotate90) << Name;
    EXPECT_TRUE(Found.Icc.isEmpty()) << Name;
  }
}

}  // namespace
}  // namespace larkspan
