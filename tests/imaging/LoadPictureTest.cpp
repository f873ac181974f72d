// Picture files by extension, Windows bitmap files of every kind, and the messages of files
// that cannot be loaded.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/resample/ImageResize.h"
#include "support/Error.h"

namespace larkspan {
namespace {

using picture_test::Fixture;

// The bitmap is dropped, as the tests using this care only about the message; an empty result
// means that the file loaded.
QString LoadError(const QString& FileName, bool Fast = false) {
  QImage Bitmap;
  return test::ErrorMessageOf([&] { LoadFittedBitmap(FileName, Bitmap, 200, 200, Fast); },
                              QString());
}

QByteArray FixtureBytes(const QString& Relative) {
  return test::FileBytes(Fixture(Relative));
}

// Each test gets its own fixture object and therefore its own temporary folder, which is removed
// when the object is destroyed.
class PictureFileTest : public testing::Test {
 protected:
  // Builds a path without creating anything, which the test of missing files relies on.
  QString Path(const QString& Name) const { return Temp_.filePath(Name); }

  // A file holding Data under Name in the temporary folder; its path.
  QString Make(const QString& Name, const QByteArray& Data) {
    // The path is returned so that a call can stand directly inside LoadError.
    const QString Result = Path(Name);
    test::MustWrite(Result, Data);
    return Result;
  }

 private:
  QTemporaryDir Temp_;
};

// A file name and the whole message expected for it.
struct TExtensionCase {
  const char* Name;
  const char* Message;
};

class UnknownExtensionTest : public testing::TestWithParam<TExtensionCase> {};

TEST_P(UnknownExtensionTest, NamesTheExtensionAsWritten) {
  // Refused by name, before the file is looked for.
  const TExtensionCase& Case = GetParam();
  // The folder does not exist, so any attempt to open the file would give "Cannot open file"
  // instead of this message.
  EXPECT_EQ(LoadError(QStringLiteral("/nonexistent/") + QString::fromUtf8(Case.Name)),
            QString::fromUtf8(Case.Message));
}

// The extension runs from the last dot of the file name proper and keeps its case in the message.
// A dot in a folder name does not count, so my.photos/picture is reported as "(.)", just like a
// name without a dot or with one at its end.
INSTANTIATE_TEST_SUITE_P(
    Names, UnknownExtensionTest,
    testing::Values(TExtensionCase{"picture.gif", "Unknown picture file extension (.gif)"},
                    TExtensionCase{"picture.PSD", "Unknown picture file extension (.PSD)"},
                    TExtensionCase{"archive.tar.Gz", "Unknown picture file extension (.Gz)"},
                    TExtensionCase{"picture.jpg.txt", "Unknown picture file extension (.txt)"},
                    TExtensionCase{"picture", "Unknown picture file extension (.)"},
                    TExtensionCase{"picture.", "Unknown picture file extension (.)"},
                    TExtensionCase{"my.photos/picture", "Unknown picture file extension (.)"},
                    TExtensionCase{"picture.jpgx", "Unknown picture file extension (.jpgx)"}));

// Icons and metafiles are in the list although they can never become bitmaps: opening the file
// comes before that refusal, so a missing one is reported as missing.
TEST_F(PictureFileTest, MissingFilesOfKnownKindsCannotBeOpened) {
  for (const char* Name : {"gone.jpg", "gone.JPEG", "gone.bmp", "gone.ico", "gone.wmf"}) {
    const QString File = Path(QString::fromUtf8(Name));
    EXPECT_EQ(LoadError(File), QStringLiteral("Cannot open file ") + File);
  }
}

TEST_F(PictureFileTest, AFolderCannotBeOpened) {
  const QString Folder = Path(QStringLiteral("folder.jpg"));
  // The folder carries a known extension to get past the check of the name, leaving the failure to
  // the opening.
  ASSERT_TRUE(QDir().mkdir(Folder));
  EXPECT_EQ(LoadError(Folder), QStringLiteral("Cannot open file ") + Folder);
}

// The files must exist, or the error would be about opening them. Their content is no icon or
// metafile, so the message can only follow from the extension, in either case of letters.
TEST_F(PictureFileTest, IconsAndMetafilesCannotBecomeBitmaps) {
  const struct {
    const char* Name;
    const char* Message;
  } Cases[] = {{"icon.ico", "Cannot assign a TIcon to a TBitmap"},
               {"ICON.ICO", "Cannot assign a TIcon to a TBitmap"},
               {"drawing.wmf", "Cannot assign a TMetafile to a TBitmap"},
               {"drawing.EMF", "Cannot assign a TMetafile to a TBitmap"}};
  for (const auto& Case : Cases)
    EXPECT_EQ(LoadError(Make(QString::fromUtf8(Case.Name), "not read")),
              QString::fromUtf8(Case.Message));
}

TEST_F(PictureFileTest, ContentMustMatchTheExtension) {
  // A bitmap named .jpg is read by the JPEG decoder, a JPEG named .bmp by the bitmap reader.
  const QString BitmapAsJpeg =
      Make(QStringLiteral("bitmap.jpg"), FixtureBytes(QStringLiteral("bitmaps/rgb24.bmp")));
  // Only the prefix is checked: it shows that the JPEG decoder was chosen, whichever code it
  // settles on.
  EXPECT_TRUE(LoadError(BitmapAsJpeg).startsWith(QStringLiteral("JPEG error #")));
  const QString JpegAsBitmap = Make(QStringLiteral("photo.bmp"),
                                    FixtureBytes(QStringLiteral("jpeg-variants/one-pixel.jpg")));
  // The reverse mix-up gives the bitmap reader's general message, which has no code.
  EXPECT_EQ(LoadError(JpegAsBitmap), QStringLiteral("Bitmap image is not valid"));
}

TEST_F(PictureFileTest, DamagedBitmapsAreNotValid) {
  const QByteArray Good = FixtureBytes(QStringLiteral("bitmaps/rgb24.bmp"));
  QByteArray NoWidth = Good;
  // Offsets count from the start of the file: the file header takes 14 bytes, and the info header
  // after it holds the width at 18, the height at 22 and the bits per pixel at 28.
  NoWidth.replace(18, 4, QByteArray(4, '\0'));
  QByteArray NoHeight = Good;
  NoHeight.replace(22, 4, QByteArray(4, '\0'));
  QByteArray BadDepth = Good;
  // Changes the low byte of the little-endian depth; 7 is not a depth that bitmap files use.
  BadDepth[28] = 7;
  // The two cuts fall inside different structures: 10 bytes end within the file header, 40 within
  // the info header that begins at 14. "BM garbage" has the right signature and nothing valid
  // after it.
  const QByteArray Cases[] = {QByteArray(), Good.left(10), Good.left(40), "BM garbage",
                              NoWidth,      NoHeight,      BadDepth};
  for (const QByteArray& Data : Cases)
    for (const bool Fast : {false, true})
      EXPECT_EQ(LoadError(Make(QStringLiteral("damaged.bmp"), Data), Fast),
                QStringLiteral("Bitmap image is not valid"))
          << Data.size() << " bytes";
}

// Every kind of Windows bitmap file against what two other decoders make of it.
class BitmapKindTest : public testing::TestWithParam<const char*> {
 protected:
  // The parameter is the one key of a kind: it names the bitmap, the expected PNG and the
  // tolerance.
  QString Name() const { return QString::fromUtf8(GetParam()); }
  QString File() const { return Fixture(QStringLiteral("bitmaps/%1.bmp").arg(Name())); }
  // Read by Qt from a PNG, so the expectation does not depend on the bitmap reader being tested.
  QImage Expected() const {
    return QImage(Fixture(QStringLiteral("bitmaps/expected/%1.png").arg(Name())));
  }
  // 5- and 6-bit channels are widened to 8 bits in more than one way.
  int Tolerance() const { return Name().startsWith(QStringLiteral("rgb5")) ? 8 : 0; }
};

TEST_P(BitmapKindTest, DecodesToTheExpectedPicture) {
  const QImage Decoded = ReadWindowsBitmap(File());
  EXPECT_EQ(Decoded.format(), QImage::Format_BGR888);
  // Names starting with "rgb5" are allowed 8 and the others must match exactly. Shifting the 5-bit
  // value 31 left by three gives 248, while repeating its high bits gives 255, a difference of 7.
  EXPECT_LE(picture_test::MaxChannelDifference(Decoded, Expected()), Tolerance());
}

TEST_P(BitmapKindTest, LoadsAtFullSizeThroughTheFilter) {
  QImage Bitmap;
  // The box exceeds the picture on both sides, so the scale is 1 and the picture still passes
  // through the filter.
  LoadFittedBitmap(File(), Bitmap, 1000, 1000, false);
  EXPECT_EQ(Bitmap.format(), QImage::Format_BGR888);
  // Pixels are compared only once the size is known to be right.
  ASSERT_EQ(Bitmap.size(), QSize(160, 120));
  // Lanczos3 at scale 1 is not quite the identity: its tiny weights at distances 1 and 2,
  // with the truncation of each pass, can take up to a unit per pass off a sharp edge.
  EXPECT_LE(picture_test::MaxChannelDifference(Bitmap, Expected()), Tolerance() + 2);
}

// A new kind needs both bitmaps/NAME.bmp and bitmaps/expected/NAME.png under the same name.
INSTANTIATE_TEST_SUITE_P(AllKinds, BitmapKindTest,
                         testing::Values("rgb24", "topdown-rgb24", "os2-rgb24", "argb32", "rgb565",
                                         "rgb555", "pal8", "gray8", "pal4", "mono1", "rle8",
                                         "rle4"));

TEST(LoadBitmap, FastModeUsesTheQuickResizeEvenAtFullSize) {
  QImage Source = QImage(Fixture(QStringLiteral("bitmaps/expected/rgb24.png")))
                      .convertToFormat(QImage::Format_BGR888);
  QImage Expected(Source.size(), QImage::Format_BGR888);
  // The expected picture is made with the quick resize itself, from a source brought to the
  // loader's format first, so an exact match is possible.
  ResizeBilinear(Source, Expected);
  QImage Bitmap;
  LoadFittedBitmap(Fixture(QStringLiteral("bitmaps/rgb24.bmp")), Bitmap, 1000, 1000, true);
  EXPECT_EQ(picture_test::MaxChannelDifference(Bitmap, Expected), 0);
  // Shows that the check above means something: had the resize returned the source unchanged, a
  // plain copy would have passed as well.
  EXPECT_NE(picture_test::MaxChannelDifference(Bitmap, Source), 0);
}

// The size of the bitmap made for the test, the box, and the size expected after fitting.
struct TBitmapFitCase {
  int Width, Height, MaxWidth, MaxHeight;
  int FittedWidth, FittedHeight;
};

class BitmapFitTest : public testing::TestWithParam<std::tuple<TBitmapFitCase, bool>> {};

// The bitmap is written on the spot in one colour, since only size and format are checked. Unlike
// a JPEG, it has no reduced decode, so the resize starts from the full size.
TEST_P(BitmapFitTest, ReadsAtFullSizeAndFits) {
  const auto& [Case, Fast] = GetParam();
  QTemporaryDir Temp;
  const QString Name = Temp.filePath(QStringLiteral("made.bmp"));
  QImage Made(Case.Width, Case.Height, QImage::Format_RGB888);
  Made.fill(QColor(200, 100, 50));
  ASSERT_TRUE(Made.save(Name, "BMP"));
  QImage Bitmap;
  LoadFittedBitmap(Name, Bitmap, Case.MaxWidth, Case.MaxHeight, Fast);
  EXPECT_EQ(Bitmap.size(), QSize(Case.FittedWidth, Case.FittedHeight));
  EXPECT_EQ(Bitmap.format(), QImage::Format_BGR888);
}

// The first row scales by 120 / 1000, and 800 becomes 96. In the last one 2 x 10 / 300 is about
// 0.07, which is raised to one pixel. The 19 x 4800 row checks that the width is protected in the
// same way as the height.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BitmapFitTest,
    testing::Combine(testing::Values(TBitmapFitCase{1000, 800, 120, 120, 120, 96},
                                     TBitmapFitCase{100, 80, 120, 120, 100, 80},
                                     // 4800 x 19 fits 120 x 120 as 120 x 0: kept as a strip.
                                     TBitmapFitCase{4800, 19, 120, 120, 120, 1},
                                     TBitmapFitCase{19, 4800, 120, 120, 1, 120},
                                     TBitmapFitCase{1, 1, 120, 120, 1, 1},
                                     TBitmapFitCase{300, 2, 10, 10, 10, 1}),
                     testing::Bool()));

}  // namespace
}  // namespace larkspan
