// The bilinear quick resize: pixel blends, the worked rows and columns, the position steps,
// sources over 32768 pixels and pictures without pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cstdint>
#include <random>

#include "imaging/PictureHelpers.h"
#include "imaging/resample/ImageResize.h"

namespace larkspan {
namespace {

using picture_test::NoisePicture;
using picture_test::PixelAt;
using picture_test::TPixel;

// Three equal bytes are written at byte offset 3 * x, so the image must be 24-bit and x and y must
// lie inside it. Equal channels keep the expected values independent of channel order.
void SetGrey(QImage& image, int x, int y, std::uint8_t value) {
  std::fill_n(image.scanLine(y) + 3 * x, 3, value);
}

TPixel Grey(std::uint8_t value) {
  return {value, value, value};
}

// The size of dest sets the scale. A new QImage is uninitialised, so the resize has to write every
// pixel itself.
QImage Resized(const QImage& source, int width, int height) {
  QImage dest(width, height, QImage::Format_BGR888);
  ResizeBilinear(source, dest);
  return dest;
}

// W weighs P and 255 - W weighs Q. Each product is shifted right by 8 on its own before the two
// are added, so two truncations can darken the result: for 255 and 255 at W = 128, 127 + 126 =
// 253. The ends 0 and 255 are exact copies instead.
TEST(BlendPixels, MixesEachByteWithWeightsAddingUpTo255) {
  const struct {
    TPixel P, Q;
    int W;
    TPixel Expected;
  } cases[] = {
      {{10, 20, 30}, {200, 100, 0}, 0, {200, 100, 0}},   // the second pixel, exactly
      {{10, 20, 30}, {200, 100, 0}, 255, {10, 20, 30}},  // the first pixel, exactly
      {{255, 255, 255}, {255, 255, 255}, 128, {253, 253, 253}},
      {{200, 0, 255}, {100, 255, 0}, 128, {149, 126, 127}},
      {{255, 255, 255}, {255, 255, 255}, 1, {253, 253, 253}},
      {{0, 0, 0}, {255, 255, 255}, 254, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    TPixel result{};
    BlendPixels(c.P.data(), c.Q.data(), c.W, result.data());
    EXPECT_EQ(result, c.Expected) << c.W;
  }
}

TEST(BlendPixels, ReadsOnlyThePixelThatCarriesAllTheWeight) {
  const TPixel pixel = {1, 2, 3};
  TPixel result{};
  // A null pointer stands for a neighbour that does not exist, as beyond the last column or row;
  // reading it would most likely crash the test.
  BlendPixels(nullptr, pixel.data(), 0, result.data());
  EXPECT_EQ(result, pixel);
  BlendPixels(pixel.data(), nullptr, 255, result.data());
  EXPECT_EQ(result, pixel);
}

TEST(BlendPixels, MayWriteOverEitherInput) {
  TPixel p = {200, 200, 200}, q = {100, 100, 100};
  // The output is also the first input here, so each byte must be read before it is overwritten:
  // (128 * 200 >> 8) + (127 * 100 >> 8) = 100 + 49.
  BlendPixels(p.data(), q.data(), 128, p.data());
  EXPECT_EQ(p, Grey(149));
}

TEST(ResizeBilinear, StepsThreeQuartersOfAPixelAcrossARow) {
  // Positions 0, 0.75, 1.5 and 2.25: equal sizes give no copy.
  const std::uint8_t values[] = {0, 100, 200, 255};
  // At 2.25 the fraction is 64/256, so 255 adds 64 * 255 >> 8 = 63 and 200 adds 191 * 200 >> 8 =
  // 149, giving 212.
  const std::uint8_t expected[] = {0, 75, 149, 212};
  QImage row(4, 1, QImage::Format_BGR888);
  QImage column(1, 4, QImage::Format_BGR888);
  for (int k = 0; k < 4; ++k) {
    SetGrey(row, k, 0, values[k]);
    SetGrey(column, 0, k, values[k]);
  }
  const QImage wide = Resized(row, 4, 1);
  const QImage tall = Resized(column, 1, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(PixelAt(wide, k, 0), Grey(expected[k])) << k;
    EXPECT_EQ(PixelAt(tall, 0, k), Grey(expected[k])) << k;
  }
}

// The step is (source - 1) * 65536 / dest, a source distance in 1/65536 pixel. Dividing by dest
// rather than dest - 1 leaves the last sample short of the edge.
TEST(BilinearStep, DropsTheRemainder) {
  EXPECT_EQ(BilinearStep(1000, 150), 436469);  // 999 * 65536 / 150 = 436469.76
  EXPECT_EQ(BilinearStep(750, 112), 438272);   // exact
  EXPECT_EQ(BilinearStep(4, 4), 49152);
  EXPECT_EQ(BilinearStep(1, 9), 0);
  EXPECT_EQ(BilinearStep(40000, 100), 26213744);  // past what 32 bits can hold
  // A destination of 0 gives step 0 instead of a division by zero.
  EXPECT_EQ(BilinearStep(5, 0), 0);
}

TEST(ResizeBilinear, LastColumnAndRowFallShortOfTheSourceEdge) {
  // 1000 x 750 into 150 x 112: column 149 samples 992.34 (fraction 86/256) and row 111 samples
  // 742.31 (fraction 80/256). A source dark up to the sampled pixel and light after it shows
  // both the position and the weight.
  QImage row(1000, 1, QImage::Format_BGR888);
  // Pixel 992 is the last dark one, so a sample landing one pixel earlier would give 0 and one
  // pixel later nearly white.
  for (int x = 0; x < 1000; ++x) SetGrey(row, x, 0, x <= 992 ? 0 : 255);
  const QImage wide = Resized(row, 150, 1);
  EXPECT_EQ(PixelAt(wide, 149, 0), Grey(85));  // 86 * 255 >> 8
  // Column 148 samples about 985.7, where both neighbours are still dark.
  EXPECT_EQ(PixelAt(wide, 148, 0), Grey(0));

  QImage column(1, 750, QImage::Format_BGR888);
  for (int y = 0; y < 750; ++y) SetGrey(column, 0, y, y <= 742 ? 0 : 255);
  const QImage tall = Resized(column, 1, 112);
  EXPECT_EQ(PixelAt(tall, 0, 111), Grey(79));  // 80 * 255 >> 8
  EXPECT_EQ(PixelAt(tall, 0, 110), Grey(0));
}

// Position 0 has fraction 0 on both axes, so the first pixel takes the full weight and is copied
// without truncation loss, whatever the scale.
TEST(ResizeBilinear, KeepsTheTopLeftPixel) {
  const int sizes[][4] = {{1, 1, 1, 1},   {1, 1, 6, 5},       {7, 5, 3, 2},
                          {3, 8, 9, 9},   {1, 9, 4, 3},       {9, 1, 3, 4},
                          {50, 40, 1, 1}, {64, 48, 150, 112}, {324, 243, 150, 112}};
  unsigned seed = 0;
  for (const auto& s : sizes) {
    const QImage source = NoisePicture(s[0], s[1], ++seed);
    EXPECT_EQ(PixelAt(Resized(source, s[2], s[3]), 0, 0), PixelAt(source, 0, 0))
        << s[0] << "x" << s[1] << " to " << s[2] << "x" << s[3];
  }
}

TEST(ResizeBilinear, OnePixelWideOrHighSourceIsStretched) {
  // Nothing right of column 0 (or below row 0) exists; the blends never reach for it.
  const QImage column = NoisePicture(1, 6, 7);
  const QImage wide = Resized(column, 5, 6);
  // The height stays 6, yet rows are still blended at steps of 5/6 pixel, so the reference is a
  // one-column resize and not the source itself.
  const QImage again = Resized(column, 1, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(wide, x, y), PixelAt(again, 0, y));
  }
  const QImage row = NoisePicture(6, 1, 8);
  const QImage high = Resized(row, 6, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(high, x, y), PixelAt(Resized(row, 6, 1), x, 0));
  }
}

// Positions in 1/65536 pixel pass the signed 32-bit range at pixel 32768, which this scale reaches
// from column 82 on.
TEST(ResizeBilinear, StepsCorrectlyOverSourcesWiderOrHigherThan32768) {
  // 40000 into 100: column 50 samples 19999.5, between the dark and the light half.
  QImage row(40000, 1, QImage::Format_BGR888);
  QImage column(1, 40000, QImage::Format_BGR888);
  for (int k = 0; k < 40000; ++k) {
    SetGrey(row, k, 0, k < 20000 ? 0 : 255);
    SetGrey(column, 0, k, k < 20000 ? 0 : 255);
  }
  const QImage wide = Resized(row, 100, 1);
  const QImage tall = Resized(column, 1, 100);
  for (int k = 0; k < 100; ++k) {
    const TPixel across = PixelAt(wide, k, 0);
    const TPixel down = PixelAt(tall, 0, k);
    EXPECT_EQ(across, down) << k;
    if (k < 50) {
      EXPECT_EQ(across, Grey(0)) << k;
    } else if (k > 50) {
      // Blending two light pixels gives 253 through the two truncations, while an exact copy would
      // give 255.
      EXPECT_GE(across[0], 253) << k;
    }
  }
  // The truncated step puts the sample just under 19999.5, so the fraction is 127 and not 128: 127
  // * 255 >> 8 = 126.
  EXPECT_EQ(PixelAt(wide, 50, 0), Grey(126));  // weight 127 of 255 on the light pixel
}

TEST(ResizeBilinear, LeavesDestUntouchedForASourceWithoutPixels) {
  for (const QImage& source :
       {QImage(), QImage(0, 4, QImage::Format_BGR888), QImage(4, 0, QImage::Format_BGR888)}) {
    // Noise makes a stray write or a cleared picture show up in the comparison.
    QImage dest = NoisePicture(3, 3, 9);
    const QImage before = dest.copy();
    ResizeBilinear(source, dest);
    EXPECT_EQ(dest, before);
  }
}

TEST(ResizeBilinear, HasNothingToWriteIntoADestWithoutPixels) {
  const QImage source = NoisePicture(5, 5, 10);
  for (QSize size : {QSize(0, 0), QSize(0, 3), QSize(3, 0)}) {
    QImage dest(size, QImage::Format_BGR888);
    ResizeBilinear(source, dest);
    EXPECT_TRUE(dest.isNull());  // a QImage without pixels has no size either
  }
}

TEST(ResizeBilinear, ReadsAnyPixelFormatAndWrites24Bit) {
  const QImage source = NoisePicture(9, 7, 11);
  // The 32-bit dest supplies only its size; the resize replaces its format.
  QImage dest(4, 3, QImage::Format_RGB32);
  ResizeBilinear(source.convertToFormat(QImage::Format_RGB32), dest);
  EXPECT_EQ(dest.format(), QImage::Format_BGR888);
  EXPECT_EQ(dest, Resized(source, 4, 3));
}

}  // namespace
}  // namespace larkspan
