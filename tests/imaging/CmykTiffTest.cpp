// CMYK TIFF photos: with a CMYK profile their inks are read by libtiff and brought to sRGB
// through it, in every layout ImageMagick and tiffcp write; without one (or with a profile of
// another colour space) Qt's reader converts them by the plain formula, as before.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <vector>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "TestFiles.h"
#include "imaging/PictureLoader.h"

namespace larkspan {
namespace {

using picture_test::kDebianProfiles;
using picture_test::kGhostscriptProfiles;
using picture_test::PixelAt;
using picture_test::RunProgram;
using picture_test::TPixel;

constexpr int kPatchSide = 16;

// Six 16 x 16 patches side by side: a blue, a red, a yellowish green, a four-ink grey, paper and
// black ink alone, as ImageMagick's cmyk() values 0 to 255.
const QStringList kInkPatches = {"xc:cmyk(255,178,0,0)", "xc:cmyk(0,230,204,0)",
                                 "xc:cmyk(25,0,230,51)", "xc:cmyk(128,128,128,128)",
                                 "xc:cmyk(0,0,0,0)",     "xc:cmyk(0,0,0,255)"};

// The patches under Ghostscript's default_cmyk.icc, by "tificc -t1 -b" (as R, G, B).
const std::vector<TPixel> kTificcPatches = {{0, 91, 171}, {239, 63, 61},   {195, 193, 47},
                                            {82, 74, 72}, {255, 255, 255}, {35, 31, 32}};
// The patches at half coverage (alpha 128): their inks times 128/255, by "tificc -t1 -b".
const std::vector<TPixel> kTificcHalfCover = {{129, 152, 205}, {247, 160, 139}, {221, 220, 150},
                                              {152, 145, 143}, {255, 255, 255}, {147, 149, 152}};
// The plain formula, each of R, G, B (255 - ink) * (255 - K) / 255, as Qt's reader gives it.
const std::vector<TPixel> kPlainFormulaPatches = {{0, 77, 255}, {255, 25, 51},   {184, 204, 20},
                                                  {64, 64, 64}, {255, 255, 255}, {0, 0, 0}};

class CmykTiffPhotos : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Dir_.isValid()); }

  QString Path(const QString& Name) const { return Dir_.filePath(Name); }

  // The patches written by ImageMagick with Options (depth, compression, tiles, alpha,
  // "-profile"), at Name.
  QString Made(const QString& Name, const QStringList& Options) const {
    QStringList Arguments{"-size", QStringLiteral("%1x%1").arg(kPatchSide)};
    Arguments << kInkPatches << "+append" << Options << "TIFF:" + Path(Name);
    EXPECT_TRUE(RunProgram("convert", Arguments)) << Name.toStdString();
    return Path(Name);
  }

  // The file with its planes made separate by tiffcp.
  QString Separated(const QString& File, const QString& Name) const {
    EXPECT_TRUE(RunProgram("tiffcp", {"-p", "separate", File, Path(Name)}));
    return Path(Name);
  }

 private:
  QTemporaryDir Dir_;
};

const QString kCmykProfile = kGhostscriptProfiles + "default_cmyk.icc";

// The middle of each patch of the loaded photo, against Expected within Tolerance a channel.
void ExpectPatches(const QString& File, const std::vector<TPixel>& Expected, int Tolerance) {
  QImage Bitmap;
  LoadFittedBitmap(File, Bitmap, 1000, 1000, false);
  ASSERT_EQ(Bitmap.size(), QSize(kPatchSide * 6, kPatchSide));
  for (std::size_t Patch = 0; Patch < Expected.size(); ++Patch) {
    const TPixel Got =
        PixelAt(Bitmap, static_cast<int>(Patch) * kPatchSide + kPatchSide / 2, kPatchSide / 2);
    for (std::size_t Channel = 0; Channel < 3; ++Channel)  // stored blue first
      EXPECT_NEAR(Got[2 - Channel], Expected[Patch][Channel], Tolerance)
          << "patch " << Patch << ", channel " << Channel;
  }
}

TEST_F(CmykTiffPhotos, ConvertThroughTheirProfileAsTificcDoes) {
  const QStringList Tagged{"-profile", kCmykProfile};
  const QString Lzw = Made("lzw.tif", QStringList{"-depth", "8", "-compress", "lzw"} << Tagged);
  const QString Alpha = Made("alpha.tif", QStringList{"-depth", "8", "-alpha", "set", "-channel",
                                                      "A", "-evaluate", "set", "50%", "+channel"}
                                              << Tagged);
  struct TCase {
    const char* Name;
    QString File;
    const std::vector<TPixel>& Expected;
  };
  const std::vector<TCase> Cases = {
      {"8 bits, LZW strips", Lzw, kTificcPatches},
      {"16 bits, deflated",
       Made("wide.tif", QStringList{"-depth", "16", "-compress", "zip"} << Tagged), kTificcPatches},
      {"8 bits, tiles of 32",
       Made("tiled.tif",
            QStringList{"-depth", "8", "-define", "tiff:tile-geometry=32x32"} << Tagged),
       kTificcPatches},
      {"8 bits, separate planes", Separated(Lzw, "planes.tif"), kTificcPatches},
      {"unassociated alpha at 50 %", Alpha, kTificcHalfCover},
      {"alpha in separate planes", Separated(Alpha, "alpha-planes.tif"), kTificcHalfCover},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ExpectPatches(Case.File, Case.Expected, 1);
  }
}

TEST_F(CmykTiffPhotos, AreTurnedByTheirOrientation) {
  const QString Turned =
      Made("turned.tif", {"-depth", "8", "-orient", "RightTop", "-profile", kCmykProfile});
  QImage Bitmap;
  LoadFittedBitmap(Turned, Bitmap, 1000, 1000, false);
  ASSERT_EQ(Bitmap.size(), QSize(kPatchSide, kPatchSide * 6));
  // Turned a quarter clockwise: the first patch on top, the last at the bottom.
  for (const std::size_t Patch : {std::size_t{0}, std::size_t{5}}) {
    const TPixel Got =
        PixelAt(Bitmap, kPatchSide / 2, static_cast<int>(Patch) * kPatchSide + kPatchSide / 2);
    for (std::size_t Channel = 0; Channel < 3; ++Channel)
      EXPECT_NEAR(Got[2 - Channel], kTificcPatches[Patch][Channel], 1) << "patch " << Patch;
  }
}

TEST_F(CmykTiffPhotos, WithoutACmykProfileKeepThePlainFormula) {
  const QString Untagged = Made("untagged.tif", {"-depth", "8"});
  const QString RgbTagged = Made("rgb-profile.tif", {"-depth", "8"});
  ASSERT_TRUE(RunProgram("exiftool", {"-q", "-overwrite_original",
                                      "-ICC_Profile<=" + kDebianProfiles + "sRGB.icc", RgbTagged}));
  for (const QString& File : {Untagged, RgbTagged}) {
    SCOPED_TRACE(File.toStdString());
    ExpectPatches(File, kPlainFormulaPatches, 1);
  }
}

TEST_F(CmykTiffPhotos, DamagedInksAreRefusedWithTheLibrarysReason) {
  QByteArray Damaged = picture_test::ReadBytes(
      Made("whole.tif", {"-depth", "8", "-compress", "lzw", "-profile", kCmykProfile}));
  // The LZW codes after the first few bytes turn to codes past the table; the directory and the
  // profile, written after the inks, stay whole.
  for (qsizetype i = 16; i < 64; ++i) Damaged[i] = '\xFF';
  test::MustWrite(Path("damaged.tif"), Damaged);
  QImage Bitmap;
  const QString Message =
      test::ErrorMessageOf([&] { LoadFittedBitmap(Path("damaged.tif"), Bitmap, 64, 64, false); });
  EXPECT_TRUE(Message.startsWith("The photo " + Path("damaged.tif") + " cannot be read: "))
      << Message.toStdString();
}

}  // namespace
}  // namespace larkspan
