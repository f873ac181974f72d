// The preview's load: the DC scans of a progressive JPEG stand for the whole file where they
// give the same picture, and a decode nobody waits for any more is stopped.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "RunTool.h"
#include "TestFiles.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/jpeg/JpegTranscode.h"

namespace larkspan {
namespace {

using picture_test::Fixture;

struct TPreviewCase {
  const char* Name;
  bool MadeProgressive;  // by jpegtran, the coefficients unchanged
  QSize Box;
  bool DcScansServe;  // the fast way is taken: the test would prove nothing otherwise
};

class PreviewBitmapTest : public testing::TestWithParam<TPreviewCase> {};

// The preview equals the fast load of the whole file, pixel for pixel.
TEST_P(PreviewBitmapTest, GivesThePictureOfTheWholeFile) {
  const TPreviewCase& Case = GetParam();
  QTemporaryDir Temp;
  QString Path = Fixture(QString::fromLatin1(Case.Name));
  if (Case.MadeProgressive) {
    const QString Made = Temp.filePath(QStringLiteral("progressive.jpg"));
    test::RunTool(QStringLiteral("jpegtran"),
                  {QStringLiteral("-progressive"), QStringLiteral("-outfile"), Made, Path});
    Path = Made;
  }
  EXPECT_EQ(DcScansMayServe(ReadJpegContent(Path), Case.Box), Case.DcScansServe);
  const std::atomic<bool> Never{false};
  QImage Preview;
  QImage Whole;
  LoadPreviewBitmap(Path, Preview, Case.Box.width(), Case.Box.height(), Never);
  LoadFittedBitmap(Path, Whole, Case.Box.width(), Case.Box.height(), true);
  ASSERT_FALSE(Whole.isNull());
  EXPECT_EQ(Preview, Whole);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, PreviewBitmapTest,
    testing::Values(
        // Chroma at full or half width: every block is one pixel at 1/8.
        TPreviewCase{"jpeg-variants/subsample444.jpg", true, {40, 32}, true},
        TPreviewCase{"jpeg-variants/subsample422.jpg", true, {40, 32}, true},
        TPreviewCase{"jpeg-variants/gray.jpg", true, {40, 32}, true},
        // Chroma halved both ways is decoded at 2 x 2 pixels a block: the whole file.
        TPreviewCase{"jpeg-variants/progressive.jpg", false, {40, 32}, false},
        TPreviewCase{"jpeg-variants/subsample444.jpg", true, {150, 189}, false},
        TPreviewCase{"jpeg-variants/subsample444.jpg", false, {40, 32}, false},
        TPreviewCase{"bitmaps/rgb24.bmp", false, {40, 32}, false}),
    [](const testing::TestParamInfo<TPreviewCase>& Info) {
      return "Case" + std::to_string(Info.index);
    });

// A stop ends a JPEG's decode at the library's next call of its progress monitor; the other readers
// cannot be stopped and give their picture.
TEST(PreviewStop, EndsJpegDecodesOnly) {
  struct {
    const char* Name;
    bool Stops;
  } const Cases[] = {
      {"jpeg-variants/progressive.jpg", true},   // the DC scans' stream
      {"jpeg-variants/subsample444.jpg", true},  // baseline
      {"jpeg-variants/arithmetic.jpg", true},
      {"bitmaps/rgb24.bmp", false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::atomic<bool> Stop{true};
    QImage Bitmap;
    const QString Message = test::ErrorMessageOf(
        [&] { LoadPreviewBitmap(Fixture(QString::fromLatin1(Case.Name)), Bitmap, 40, 32, Stop); });
    EXPECT_EQ(Message, Case.Stops ? QStringLiteral("Decoding stopped") : "(no error)");
    EXPECT_EQ(Bitmap.isNull(), Case.Stops);
  }
}

}  // namespace
}  // namespace larkspan
