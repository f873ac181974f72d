// HEIC, HEIF and AVIF photos through libheif: their kind by name, sizes and fitting, the
// container's orientation over Exif's, transparency on white, colours against an independent
// conversion, the limits and the messages of damaged files. The pictures are made by
// tests/fixtures/make-heif.sh.

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include <QColor>
#include <QFile>
#include <QTemporaryDir>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "TestFiles.h"
#include "imaging/HeifColour.h"
#include "imaging/HeifPicture.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/base/PictureLimits.h"
#include "imaging/colour/ColourProfile.h"
#include "imaging/resample/ImageResize.h"

namespace larkspan {
namespace {

using picture_test::HeifFixture;

using picture_test::DecodeWith;
using picture_test::MaxChannelDifference;
using picture_test::MeanChannelDifference;
using picture_test::RunProgram;

QImage Loaded(const QString& Name, int MaxWidth, int MaxHeight, bool Fast) {
  QImage Bitmap;
  LoadFittedBitmap(HeifFixture(Name), Bitmap, MaxWidth, MaxHeight, Fast);
  return Bitmap;
}

// The pixel at X, Y as red, green, blue.
std::array<int, 3> Rgb(const QImage& Image, int X, int Y) {
  const QColor Colour = Image.pixelColor(X, Y);
  return {Colour.red(), Colour.green(), Colour.blue()};
}

void ExpectNear(const std::array<int, 3>& Actual, const std::array<int, 3>& Expected, int Tolerance,
                const char* Where) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(Actual[i], Expected[i], Tolerance) << Where << ", channel " << i;
}

TEST(HeifKind, ComesFromTheExtensionInAnyCase) {
  for (const char* Name : {"a.heic", "a.HEIC", "a.heif", "a.HeIf", "a.hif", "a.HIF", "a.avif",
                           "a.AVIF", "/x.jpg/photo.heic"})
    EXPECT_EQ(PictureKindOf(QString::fromUtf8(Name)), TPictureKind::pkHeif) << Name;
  for (const char* Name : {"a.heics", "a.heic.txt", "a.avifs", "heic", "/x.heic/photo"})
    EXPECT_NE(PictureKindOf(QString::fromUtf8(Name)), TPictureKind::pkHeif) << Name;
}

// ---- Pixels, sizes and fitting ----------------------------------------------------------------

TEST(HeifPixels, AreLibheifsPrimaryImage) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  for (const char* Name : {"plasma.heic", "plasma.heif", "plasma.avif", "turned.heic"}) {
    SCOPED_TRACE(Name);
    const QString Reference = Dir.filePath(QStringLiteral("reference.png"));
    const QImage Expected = DecodeWith("heif-convert", {HeifFixture(Name), Reference}, Reference);
    const QImage Pixels = ReadHeifPicture(HeifFixture(Name)).Pixels;
    EXPECT_EQ(Pixels.format(), QImage::Format_BGR888);
    EXPECT_EQ(MaxChannelDifference(Pixels, Expected), 0);
  }
}

struct THeifFitCase {
  const char* Name;
  int MaxWidth, MaxHeight;
  bool Fast;
  int Width, Height;
};

TEST(HeifFit, FitsTheBoxAsOtherPicturesDo) {
  const std::vector<THeifFitCase> Cases = {
      {"plasma.heic", 32, 32, false, 32, 24},   {"plasma.heic", 32, 32, true, 32, 24},
      {"plasma.heif", 120, 120, false, 64, 48}, {"plasma.avif", 16, 16, true, 16, 12},
      {"turned.heic", 24, 24, false, 18, 24},   {"alpha.avif", 640, 480, true, 64, 48},
  };
  for (const THeifFitCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QImage Bitmap =
        Loaded(QString::fromUtf8(Case.Name), Case.MaxWidth, Case.MaxHeight, Case.Fast);
    EXPECT_EQ(Bitmap.format(), QImage::Format_BGR888);
    EXPECT_EQ(Bitmap.size(), QSize(Case.Width, Case.Height));
  }
}

TEST(HeifFit, GoesThroughTheResizerOfTheMode) {
  // At its own size the picture still passes the filter, or the quick resize when fast.
  const QImage Pixels = ReadHeifPicture(HeifFixture("plasma.heic")).Pixels;
  for (const bool Fast : {false, true}) {
    QImage Expected(Pixels.size(), QImage::Format_BGR888);
    QImage Source = Pixels.copy();
    if (Fast)
      ResizeBilinear(Source, Expected);
    else
      ResampleFiltered(Source, Expected, rfLanczos3);
    EXPECT_EQ(Loaded("plasma.heic", 64, 48, Fast), Expected) << "fast " << Fast;
  }
}

// ---- Orientation ------------------------------------------------------------------------------

TEST(HeifOrientation, FollowsTheContainerNeverTheExif) {
  const std::array<int, 3> Red{254, 0, 0};
  const std::array<int, 3> White{255, 255, 255};
  // Exif says "rotate 90 clockwise"; the container says nothing: the picture stays as stored,
  // its red corner top left.
  const QImage AsStored = ReadHeifPicture(HeifFixture("exif-rotated.heic")).Pixels;
  ASSERT_EQ(AsStored.size(), QSize(64, 48));
  ExpectNear(Rgb(AsStored, 2, 2), Red, 6, "top left");
  ExpectNear(Rgb(AsStored, 61, 2), White, 6, "top right");
  // The same file with an irot of 90 degrees anticlockwise: turned once, the corner bottom left.
  const QImage Turned = ReadHeifPicture(HeifFixture("turned.heic")).Pixels;
  ASSERT_EQ(Turned.size(), QSize(48, 64));
  ExpectNear(Rgb(Turned, 2, 61), Red, 6, "bottom left");
  ExpectNear(Rgb(Turned, 2, 2), White, 6, "top left");
  ExpectNear(Rgb(Turned, 45, 61), White, 6, "bottom right");
}

// ---- Transparency -----------------------------------------------------------------------------

TEST(HeifAlpha, IsLaidOnWhite) {
  // Opaque blue on the left, half-transparent red in the middle, transparent on the right.
  for (const char* Name : {"alpha.heic", "alpha.avif"}) {
    SCOPED_TRACE(Name);
    const QImage Pixels = ReadHeifPicture(HeifFixture(Name)).Pixels;
    ASSERT_EQ(Pixels.size(), QSize(64, 48));
    ExpectNear(Rgb(Pixels, 8, 24), {0, 0, 255}, 8, "opaque");
    ExpectNear(Rgb(Pixels, 32, 24), {255, 128, 128}, 10, "half transparent");
    ExpectNear(Rgb(Pixels, 56, 24), {255, 255, 255}, 4, "transparent");
  }
}

// ---- Colours ----------------------------------------------------------------------------------

struct TColourCase {
  const char* Name;
  QByteArray Icc;  // the profile the pixels are to be converted from
};

TEST(HeifColours, ComeFromTheProfileOrTheCodedPrimaries) {
  const std::vector<TColourCase> Cases = {
      {"p3-icc.heic", test::FileBytes(HeifFixture("display-p3.icc"))},
      {"p3-nclx.avif", DisplayP3Profile()},
      {"plasma.avif", QByteArray()},  // BT.709 primaries: sRGB's own
      {"pq.avif", QByteArray()},      // HDR transfer: left as it comes
      {"plasma.heic", QByteArray()},  // nothing said
  };
  for (const TColourCase& Case : Cases) {
    const TColourSource Colours = ReadHeifPicture(HeifFixture(Case.Name)).Colour;
    EXPECT_EQ(Colours.Icc, Case.Icc) << Case.Name;
    EXPECT_EQ(Colours.Pixels, TSourcePixels::Bgr) << Case.Name;
  }
}

TEST(HeifColours, MapOnlyDisplayP3WithTheSrgbTransfer) {
  EXPECT_EQ(NclxColourSource(kPrimariesDisplayP3, kTransferSrgb).Icc, DisplayP3Profile());
  EXPECT_EQ(ClassifyProfile(DisplayP3Profile(), TSourcePixels::Bgr), TProfileMeaning::Source);
  for (const auto& [Primaries, Transfer] :
       std::vector<std::pair<int, int>>{{kPrimariesBt709, kTransferSrgb},
                                        {kPrimariesDisplayP3, kTransferPq},
                                        {kPrimariesDisplayP3, kTransferHlg},
                                        {9, kTransferPq},
                                        {2, 2}})
    EXPECT_TRUE(NclxColourSource(Primaries, Transfer).Icc.isEmpty())
        << Primaries << " " << Transfer;
}

struct TConversionCase {
  const char* Name;
  const char* AssignedProfile;  // given to the decoded picture by ImageMagick; null: its own
};

// The photo decoded by heif-convert (a PNG carrying its ICC profile when it has one), made a
// TIFF by ImageMagick, which gives it the profile its coded primaries stand for when it has none,
// and converted to sRGB by tificc through that embedded profile (relative colorimetric,
// black-point compensation), against the unit's pixels converted through the profile it found.
TEST(HeifColours, ConvertAsTificcDoes) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::vector<TConversionCase> Cases = {
      {"p3-icc.heic", nullptr},
      {"p3-nclx.avif", "display-p3.icc"},
  };
  for (const TConversionCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Decoded = Dir.filePath(QStringLiteral("decoded.png"));
    const QString Tiff = Dir.filePath(QStringLiteral("decoded.tif"));
    const QString Reference = Dir.filePath(QStringLiteral("reference.tif"));
    for (const QString& Made : {Decoded, Tiff, Reference}) QFile::remove(Made);
    ASSERT_TRUE(RunProgram("heif-convert", {HeifFixture(Case.Name), Decoded}));
    QStringList Convert{Decoded};
    if (Case.AssignedProfile != nullptr) Convert << "-profile" << HeifFixture(Case.AssignedProfile);
    ASSERT_TRUE(RunProgram("convert", Convert << Tiff));
    const QImage Expected = DecodeWith("tificc", {"-t1", "-b", Tiff, Reference}, Reference);

    const TDecodedPicture Picture = ReadHeifPicture(HeifFixture(Case.Name));
    QImage Converted = Picture.Pixels.copy();
    TTransformCache Cache;
    ASSERT_TRUE(ConvertToSrgb(Converted, Picture.Colour, Cache));
    EXPECT_LE(MeanChannelDifference(Converted, Expected), 1.5);
    EXPECT_GE(MeanChannelDifference(Picture.Pixels, Expected), 3.0) << "the profile changes little";
  }
}

TEST(HeifColours, AreConvertedOnTheFittedPixels) {
  // The tagged photo holds the untagged one's pixels: loading it gives the untagged photo's
  // fitted pixels converted through its profile.
  for (const bool Fast : {false, true}) {
    QImage Expected = Loaded("plasma.heic", 40, 40, Fast);
    TTransformCache Cache;
    ASSERT_TRUE(ConvertToSrgb(Expected, {test::FileBytes(HeifFixture("display-p3.icc"))}, Cache));
    EXPECT_EQ(Loaded("p3-icc.heic", 40, 40, Fast), Expected) << "fast " << Fast;
  }
}

// ---- Failures and limits ----------------------------------------------------------------------

struct TFailureCase {
  const char* Name;
  const char* Message;  // after the path; "..." ends a prefix
};

TEST(HeifFailures, NameThePhoto) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::vector<TFailureCase> Cases = {
      {"empty.heic", "The photo %s cannot be read: ..."},
      {"truncated.heic", "The photo %s cannot be read: ..."},
      {"jpeg-inside.heic", "The photo %s cannot be read: ..."},
      {"huge.heic", "The picture %s is too large (60000 x 60000)"},
      {"long.heic", "The picture %s is too large (20000 x 48)"},
      // Declares 64 x 48; its grid asks for a canvas of 20000 x 20000, which libheif's default
      // limit lets it build (2.3 GB).
      {"canvas.heic", "The picture %s is too large (20000 x 20000)"},
  };
  for (const TFailureCase& Case : Cases) {
    for (const bool Fast : {false, true}) {
      SCOPED_TRACE(Case.Name);
      const QString Path = HeifFixture(Case.Name);
      QImage Bitmap(7, 5, QImage::Format_BGR888);
      Bitmap.fill(Qt::green);
      const QImage Before = Bitmap;
      const QString Message =
          test::ErrorMessageOf([&] { LoadFittedBitmap(Path, Bitmap, 100, 100, Fast); });
      QString Expected = QString::fromUtf8(Case.Message).replace(QStringLiteral("%s"), Path);
      if (Expected.endsWith(QStringLiteral("..."))) {
        Expected.chop(3);
        EXPECT_TRUE(Message.startsWith(Expected) && Message.size() > Expected.size() + 3)
            << Message.toStdString();
      } else {
        EXPECT_EQ(Message, Expected);
      }
      EXPECT_EQ(Bitmap, Before) << "the caller's bitmap is left as it was";
    }
  }
  const QString Missing = Dir.filePath(QStringLiteral("gone.avif"));
  EXPECT_EQ(test::ErrorMessageOf([&] { ReadHeifPicture(Missing); }),
            QStringLiteral("Cannot open file ") + Missing);
}

TEST(HeifLimits, ReachTheLoadingMemoryEstimate) {
  const qint64 PlasmaBytes = QFile(HeifFixture("plasma.heic")).size();
  EXPECT_GE(EstimatedLoadingMemory(HeifFixture("plasma.heic")), 64 * 48 * 3 + PlasmaBytes);
  EXPECT_LE(EstimatedLoadingMemory(HeifFixture("plasma.heic")), 64 * 48 * 16 + PlasmaBytes);
  // A size beyond the limits is planned as a heavy photo, within one photo's budget.
  const qint64 Huge = EstimatedLoadingMemory(HeifFixture("huge.heic"));
  EXPECT_GE(Huge, qint64{1} << 30);
  EXPECT_LE(Huge, kPictureMemoryBudget);
  EXPECT_EQ(EstimatedLoadingMemory(HeifFixture("empty.heic")), 0);
  EXPECT_EQ(EstimatedLoadingMemory(HeifFixture("gone.heic")), 0);
}

}  // namespace
}  // namespace larkspan
