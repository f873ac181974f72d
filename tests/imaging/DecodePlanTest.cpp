// The one choice of what a photo's images are decoded from, and the one maker of an image's
// bytes: whatever the plan, every image is the file's own image, or fails as the file fails.

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "imaging/DecodePlan.h"
#include "imaging/ImageMaker.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

namespace larkspan {
namespace {

using picture_test::Fixture;
using test::ErrorMessageOf;
using K = TDecodeSource::TKind;

using picture_test::kPhoto;
using picture_test::kThumb;

enum TWanted { wnBoth, wnThumb, wnPhoto };

struct TPlanCase {
  const char* Name;
  const char* Source;  // a fixture, or "missing.jpg" for none
  TWanted Wanted;
  K Thumb;  // the kinds the plan gives; an image not wanted gets dsFile
  K Photo;
};

void PrintTo(const TPlanCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class DecodePlanTest : public testing::TestWithParam<TPlanCase> {
 protected:
  QString Source() const {
    const QString Name = QString::fromUtf8(GetParam().Source);
    if (Name == u"missing.jpg") return Temp_.path() + QStringLiteral("/missing.jpg");
    // The pictures of the newer formats are the project's own.
    if (Name.startsWith(u"heif/") || Name.startsWith(u"plugin/"))
      return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/") + Name;
    return Fixture(Name);
  }
  std::optional<TImageBox> ThumbBox() const {
    return GetParam().Wanted == wnPhoto ? std::nullopt : std::optional(kThumb);
  }
  std::optional<TImageBox> PhotoBox() const {
    return GetParam().Wanted == wnThumb ? std::nullopt : std::optional(kPhoto);
  }

  QTemporaryDir Temp_;
};

TEST_P(DecodePlanTest, ChoosesTheWayAndEveryWayGivesTheFilesImageOrFailure) {
  const TPlanCase& Case = GetParam();
  const TDecodePlan Plan =
      ChooseDecodePlan(Source(), PictureFormatOf(Source()), ThumbBox(), PhotoBox());
  EXPECT_EQ(Plan.Thumb.Kind, Case.Thumb);
  EXPECT_EQ(Plan.Photo.Kind, Case.Photo);
  const struct {
    std::optional<TImageBox> Box;
    const TDecodeSource& From;
  } Images[] = {{ThumbBox(), Plan.Thumb}, {PhotoBox(), Plan.Photo}};
  for (const auto& Image : Images) {
    if (!Image.Box) continue;
    QByteArray FromFile;
    QByteArray Planned;
    const QString FileError =
        ErrorMessageOf([&] { FromFile = MakeImageJpeg(Source(), TDecodeSource{}, *Image.Box); });
    const QString PlannedError =
        ErrorMessageOf([&] { Planned = MakeImageJpeg(Source(), Image.From, *Image.Box); });
    EXPECT_EQ(PlannedError, FileError) << Image.Box->Width;
    EXPECT_TRUE(Planned == FromFile) << Image.Box->Width;
  }
}

// Sources of every kind the plan tells apart: a large progressive photo whose DC scans serve
// the thumbnail, a small progressive one whose coefficients serve both boxes, baseline files,
// a bitmap, damaged files and a missing one.
INSTANTIATE_TEST_SUITE_P(
    Sources, DecodePlanTest,
    testing::Values(
        TPlanCase{"DcScansForTheThumbnail", "photos/Elephants_3840x2160.jpg", wnBoth, K::dsDcScans,
                  K::dsData},
        TPlanCase{"DcScansForTheThumbnailAlone", "photos/Elephants_3840x2160.jpg", wnThumb,
                  K::dsDcScans, K::dsFile},
        TPlanCase{"ContentForThePhotoAlone", "photos/Elephants_3840x2160.jpg", wnPhoto, K::dsFile,
                  K::dsDcScans},
        TPlanCase{"StreamsOfAProgressiveFile", "jpeg-variants/progressive.jpg", wnBoth, K::dsData,
                  K::dsData},
        TPlanCase{"BaselineReadsTheFile", "jpeg-variants/subsample444.jpg", wnBoth, K::dsFile,
                  K::dsFile},
        TPlanCase{"BaselineAloneFromItsContent", "jpeg-variants/gradient-2592x1944.jpg", wnThumb,
                  K::dsDcScans, K::dsFile},
        TPlanCase{"BitmapReadsTheFile", "bitmaps/rgb24.bmp", wnBoth, K::dsFile, K::dsFile},
        TPlanCase{"HeicDecodedOnce", "heif/p3-icc.heic", wnBoth, K::dsPicture, K::dsPicture},
        TPlanCase{"AvifDecodedOnce", "heif/alpha.avif", wnBoth, K::dsPicture, K::dsPicture},
        TPlanCase{"PngDecodedOnce", "plugin/adobe.png", wnBoth, K::dsPicture, K::dsPicture},
        TPlanCase{"WebpDecodedOnce", "plugin/exif-rotated.webp", wnBoth, K::dsPicture,
                  K::dsPicture},
        TPlanCase{"TiffDecodedOnce", "plugin/rotated.tiff", wnBoth, K::dsPicture, K::dsPicture},
        TPlanCase{"HeicAloneReadsTheFile", "heif/plasma.heic", wnThumb, K::dsFile, K::dsFile},
        TPlanCase{"DamagedHeicReadsTheFile", "heif/truncated.heic", wnBoth, K::dsFile, K::dsFile},
        TPlanCase{"TruncatedProgressive", "jpeg-variants/truncated-progressive.jpg", wnBoth,
                  K::dsFile, K::dsFile},
        TPlanCase{"NotAJpegAlone", "jpeg-variants/not-a-jpeg.jpg", wnThumb, K::dsDcScans,
                  K::dsFile},
        TPlanCase{"NotAJpeg", "jpeg-variants/not-a-jpeg.jpg", wnBoth, K::dsFile, K::dsFile},
        TPlanCase{"Missing", "missing.jpg", wnBoth, K::dsFile, K::dsFile}),
    [](const testing::TestParamInfo<TPlanCase>& Info) { return Info.param.Name; });

// A stream that cannot be decoded gives way to the file: its image, or its failure.
TEST(MakeImageJpeg, AStreamThatFailsGivesWayToTheFile) {
  const QString Photo = Fixture(QStringLiteral("photos/Aqua.jpg"));
  const QByteArray Garbage("not a JPEG stream at all");
  for (const K Kind : {K::dsData, K::dsDcScans}) {
    EXPECT_TRUE(MakeImageJpeg(Photo, {Kind, Garbage, nullptr}, kThumb) ==
                MakeImageJpeg(Photo, TDecodeSource{}, kThumb));
  }
  QTemporaryDir Temp;
  const QString Missing = Temp.path() + QStringLiteral("/gone.jpg");
  EXPECT_EQ(ErrorMessageOf([&] {
              MakeImageJpeg(Missing, {K::dsData, Garbage, nullptr}, kThumb);
            }),
            "Cannot open file " + Missing);
}

}  // namespace
}  // namespace larkspan
