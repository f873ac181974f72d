// The filtered resampler: the worked results, flat areas, its small-size and empty-picture
// behaviour, and every kernel set against a plain per-byte computation.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/PictureHelpers.h"
#include "imaging/resample/ImageResize.h"
#include "imaging/resample/ResamplePasses.h"

namespace larkspan {
namespace {

using picture_test::NoisePicture;
using picture_test::PixelAt;
using picture_test::TPixel;

QImage FlatPicture(int width, int height, std::uint8_t value) {
  QImage image(width, height, QImage::Format_BGR888);
  image.fill(QColor(value, value, value));
  return image;
}

QImage Resampled(QImage source, int width, int height, TResampleFilter filter) {
  QImage dest(width, height, QImage::Format_BGR888);
  ResampleFiltered(source, dest, filter);
  return dest;
}

// The byte arithmetic written out one output byte at a time, straight from the tap tables.
std::uint8_t FilterByte(const std::vector<std::uint8_t>& line, const TTapList& list) {
  float sum = 0.0f;
  for (const TFilterTap& tap : list.Taps) {
    // Kept in a float of its own so that no build can fuse it into the addition.
    volatile float product = static_cast<float>(line[tap.SourceIndex]) * tap.Weight;
    sum = sum + product;
  }
  return static_cast<std::uint8_t>(ClampToByte(0, 255, sum));
}

// The taps of one axis worked out here from the filter's formula, apart from BuildTapTable:
// destination pixel i samples source position i * (S - 1) / (D - 1) (a one-pixel source: i / D);
// a reduction widens the filter by 1 / scale and divides its weights by as much; a position left
// of the source mirrors without repeating the first pixel, right of it repeating the last, and
// what still lies outside is clamped. A one-pixel destination averages the whole axis.
std::vector<TTapList> ReferenceTaps(int sourceSize, int destSize, TResampleFilter filter) {
  std::vector<TTapList> table(static_cast<std::size_t>(destSize));
  if (destSize == 1 && sourceSize > 1) {
    for (int j = 0; j < sourceSize; ++j)
      table[0].Taps.push_back({j, static_cast<float>(1.0 / sourceSize)});
    table[0].Count = sourceSize;
    return table;
  }
  float (*const kernel)(float) = filter == rfHermite  ? HermiteFilter
                                 : filter == rfSpline ? SplineFilter
                                                      : Lanczos3Filter;
  const double support = filter == rfHermite ? 1.0 : filter == rfSpline ? 2.0 : 3.0;
  const float scale = sourceSize == 1 ? static_cast<float>(destSize)
                                      : static_cast<float>((destSize - 1.0) / (sourceSize - 1.0));
  const double stretch = scale < 1.0f ? static_cast<double>(static_cast<float>(1.0 / scale)) : 1.0;
  const double reach =
      scale < 1.0f ? static_cast<double>(static_cast<float>(support / scale)) : support;
  for (int i = 0; i < destSize; ++i) {
    const double centre = static_cast<float>(i / static_cast<double>(scale));
    TTapList& list = table[static_cast<std::size_t>(i)];
    for (auto j = static_cast<long>(std::floor(centre - reach));
         j <= static_cast<long>(std::ceil(centre + reach)); ++j) {
      const float weight =
          static_cast<float>(kernel(static_cast<float>((centre - j) / stretch)) / stretch);
      if (weight == 0.0f) continue;
      long at = j < 0 ? -j : j >= sourceSize ? 2L * sourceSize - 1 - j : j;
      at = std::clamp(at, 0L, sourceSize - 1L);
      list.Taps.push_back({static_cast<std::int32_t>(at), weight});
    }
    list.Count = static_cast<std::int32_t>(list.Taps.size());
  }
  return table;
}

QImage ReferenceResample(const QImage& source, int width, int height, TResampleFilter filter) {
  const int sw = source.width(), sh = source.height();
  const std::vector<TTapList> columns = ReferenceTaps(sw, width, filter);
  QImage intermediate(width, sh, QImage::Format_BGR888);
  std::vector<std::uint8_t> line;
  for (int y = 0; y < sh; ++y) {
    for (int c = 0; c < 3; ++c) {
      line.clear();
      for (int x = 0; x < sw; ++x) line.push_back(PixelAt(source, x, y)[c]);
      for (int i = 0; i < width; ++i)
        intermediate.scanLine(y)[3 * i + c] = FilterByte(line, columns[i]);
    }
  }
  const std::vector<TTapList> rows = ReferenceTaps(sh, height, filter);
  QImage dest(width, height, QImage::Format_BGR888);
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) {
      line.clear();
      for (int y = 0; y < sh; ++y) line.push_back(PixelAt(intermediate, x, y)[c]);
      for (int i = 0; i < height; ++i) dest.scanLine(i)[3 * x + c] = FilterByte(line, rows[i]);
    }
  }
  return dest;
}

TEST(ResampleFiltered, ReducesTheStepRowToTheWorkedValues) {
  // Sums of about -8.07, 15.67, 239.61 and 253.72: clamped, then truncated. A taller picture
  // kept at its height gives the same in every row.
  const std::uint8_t row[] = {0, 0, 0, 0, 255, 255, 255, 255};
  const std::uint8_t expected[] = {0, 15, 239, 253};
  for (int height : {1, 5}) {
    QImage source(8, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < 8; ++x) std::fill_n(source.scanLine(y) + 3 * x, 3, row[x]);
    }
    const QImage dest = Resampled(source, 4, height, rfLanczos3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < 4; ++x) {
        const std::uint8_t e = expected[x];
        EXPECT_EQ(PixelAt(dest, x, y), (TPixel{e, e, e})) << x << "," << y;
      }
    }
  }
}

TEST(ResampleFiltered, DarkensAReducedFlatArea) {
  // The weights of a reduction add up to a little less than 1 and the sums are truncated.
  const std::uint8_t cases[][2] = {{200, 198}, {255, 253}, {128, 126}, {1, 0}, {0, 0}};
  for (const auto& c : cases) {
    const QImage dest = Resampled(FlatPicture(40, 30, c[0]), 16, 12, rfLanczos3);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 16; ++x) {
        ASSERT_EQ(PixelAt(dest, x, y), (TPixel{c[1], c[1], c[1]}))
            << int(c[0]) << " at " << x << "," << y;
      }
    }
  }
}

TEST(ResampleFiltered, KeepsAFlatAreaAtUnchangedSize) {
  const int sizes[][2] = {{7, 5}, {3, 3}, {2, 2}, {1, 1}};
  for (TResampleFilter filter : {rfLanczos3, rfHermite, rfSpline}) {
    for (const auto& size : sizes) {
      for (int value = 0; value < 256; ++value) {
        const auto v = static_cast<std::uint8_t>(value);
        const QImage source = FlatPicture(size[0], size[1], v);
        ASSERT_EQ(Resampled(source, size[0], size[1], filter), source)
            << int(filter) << ": " << size[0] << "x" << size[1] << " of " << value;
      }
    }
  }
}

TEST(ResampleFiltered, OnePixelDestinationIsTheAverage) {
  QImage source(4, 1, QImage::Format_BGR888);
  const std::uint8_t values[] = {0, 100, 200, 255};  // average 138.75
  for (int x = 0; x < 4; ++x) std::fill_n(source.scanLine(0) + 3 * x, 3, values[x]);
  EXPECT_EQ(PixelAt(Resampled(source, 1, 1, rfLanczos3), 0, 0), (TPixel{138, 138, 138}));

  QImage column(1, 4, QImage::Format_BGR888);
  for (int y = 0; y < 4; ++y) std::fill_n(column.scanLine(y), 3, values[y]);
  EXPECT_EQ(PixelAt(Resampled(column, 1, 1, rfSpline), 0, 0), (TPixel{138, 138, 138}));
}

TEST(ResampleFiltered, LeavesDestUntouchedForASourceWithoutPixels) {
  for (QImage source :
       {QImage(), QImage(0, 5, QImage::Format_BGR888), QImage(5, 0, QImage::Format_RGB32)}) {
    QImage dest(3, 2, QImage::Format_RGB32);
    dest.fill(0xff123456u);
    const QImage before = dest.copy();
    ResampleFiltered(source, dest, rfLanczos3);
    EXPECT_EQ(dest.format(), QImage::Format_RGB32);
    EXPECT_EQ(dest, before);
  }
}

TEST(ResampleFiltered, HasNothingToWriteIntoADestWithoutPixels) {
  const QImage noise = NoisePicture(9, 7, 1);
  for (QSize size : {QSize(0, 0), QSize(0, 4), QSize(4, 0)}) {
    QImage source = noise;
    QImage dest(size, QImage::Format_BGR888);
    ResampleFiltered(source, dest, rfLanczos3);
    EXPECT_TRUE(dest.isNull());  // a QImage without pixels has no size either
  }
}

TEST(ResampleFiltered, ConvertsSourceInPlaceAndMakesDest24Bit) {
  QImage source(6, 4, QImage::Format_RGB32);
  source.fill(QColor(10, 150, 250));
  QImage dest(3, 2, QImage::Format_ARGB32);
  ResampleFiltered(source, dest, rfHermite);
  EXPECT_EQ(source.format(), QImage::Format_BGR888);
  EXPECT_EQ(source.pixelColor(5, 3), QColor(10, 150, 250));
  EXPECT_EQ(dest.format(), QImage::Format_BGR888);
  EXPECT_EQ(dest.size(), QSize(3, 2));
}

TEST(ResampleFiltered, MayWriteIntoItsOwnSource) {
  QImage picture = NoisePicture(13, 11, 2);
  const QImage expected = Resampled(picture, 13, 11, rfLanczos3);
  ResampleFiltered(picture, picture, rfLanczos3);
  EXPECT_EQ(picture, expected);
}

struct TSizeCase {
  int SourceWidth, SourceHeight, DestWidth, DestHeight;
};

// Sizes that reach every edge of the kernels: source rows fewer than a block and not a whole
// number of blocks, destination rows whose bytes end inside a vector block, one-pixel
// destinations, sources of one to three pixels, reductions and enlargements.
const TSizeCase kSizes[] = {{1, 1, 1, 1},     {1, 1, 5, 4},     {2, 3, 1, 1},    {2, 2, 3, 3},
                            {3, 5, 2, 7},     {8, 1, 4, 1},     {13, 9, 13, 9},  {40, 30, 16, 12},
                            {37, 23, 64, 41}, {97, 11, 5, 3},   {21, 17, 22, 1}, {1, 19, 7, 1},
                            {64, 64, 21, 22}, {70, 33, 69, 34}, {5, 70, 3, 2}};

class KernelTest : public testing::TestWithParam<const TResampleKernels*> {};

TEST_P(KernelTest, MatchesThePlainComputationByteForByte) {
  const TResampleKernels& kernels = *GetParam();
  unsigned seed = 10;
  for (TResampleFilter filter : {rfLanczos3, rfHermite, rfSpline}) {
    for (const TSizeCase& c : kSizes) {
      const QImage source = NoisePicture(c.SourceWidth, c.SourceHeight, ++seed);
      QImage dest(c.DestWidth, c.DestHeight, QImage::Format_BGR888);
      ResamplePasses(source, dest, filter, kernels);
      EXPECT_EQ(dest, ReferenceResample(source, c.DestWidth, c.DestHeight, filter))
          << int(filter) << ": " << c.SourceWidth << "x" << c.SourceHeight << " to " << c.DestWidth
          << "x" << c.DestHeight;
    }
  }
}

TEST_P(KernelTest, MatchesThePlainComputationAlongEachAxisAtSmallSizes) {
  const TResampleKernels& kernels = *GetParam();
  for (TResampleFilter filter : {rfLanczos3, rfHermite, rfSpline}) {
    for (int s = 1; s <= 9; ++s) {
      for (int d = 1; d <= 9; ++d) {
        const QImage row = NoisePicture(s, 2, s * 16 + d);
        const QImage column = NoisePicture(2, s, s * 16 + d);
        QImage rowDest(d, 2, QImage::Format_BGR888);
        QImage columnDest(2, d, QImage::Format_BGR888);
        ResamplePasses(row, rowDest, filter, kernels);
        ResamplePasses(column, columnDest, filter, kernels);
        EXPECT_EQ(rowDest, ReferenceResample(row, d, 2, filter)) << int(filter) << s << d;
        EXPECT_EQ(columnDest, ReferenceResample(column, 2, d, filter)) << int(filter) << s << d;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachSet, KernelTest, testing::ValuesIn(AvailableKernels()),
                         [](const testing::TestParamInfo<const TResampleKernels*>& info) {
                           return std::string(info.param->Name);
                         });

}  // namespace
}  // namespace larkspan
