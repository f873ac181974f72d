// Fitted sizes, the resampling filters, the byte clamp and the tap tables.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/base/PictureLimits.h"
#include "imaging/resample/ImageResize.h"

namespace larkspan {
namespace {

struct TResizeFitCase {
  int Width, Height, MaxWidth, MaxHeight, NewWidth, NewHeight;
};

class FitSizeTest : public testing::TestWithParam<TResizeFitCase> {};

TEST_P(FitSizeTest, GivesTheFittedSize) {
  const TResizeFitCase& c = GetParam();
  int width = -1, height = -1;
  FitSize(c.Width, c.Height, c.MaxWidth, c.MaxHeight, width, height);
  EXPECT_EQ(width, c.NewWidth);
  EXPECT_EQ(height, c.NewHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitSizeTest,
    testing::Values(
        // Ties round to even: 375.5 and 376.5 both give 376.
        TResizeFitCase{1000, 751, 500, 500, 500, 376},
        TResizeFitCase{1000, 753, 500, 500, 500, 376},
        // Never enlarged; a picture that fits exactly keeps its size.
        TResizeFitCase{100, 80, 120, 120, 100, 80}, TResizeFitCase{640, 480, 800, 600, 640, 480},
        TResizeFitCase{1024, 768, 800, 600, 800, 600},
        TResizeFitCase{1296, 972, 800, 600, 800, 600},
        // The float ratio falls just short of the box and rounds back onto it.
        TResizeFitCase{3000, 2000, 120, 120, 120, 80}, TResizeFitCase{324, 243, 120, 120, 120, 90},
        TResizeFitCase{801, 600, 800, 600, 800, 599},
        // Far more elongated than the box: one dimension comes out as 1, then 0.
        TResizeFitCase{4800, 40, 120, 120, 120, 1}, TResizeFitCase{4800, 19, 120, 120, 120, 0},
        TResizeFitCase{19, 4800, 120, 120, 0, 120},
        // A picture with no pixels keeps its size.
        TResizeFitCase{0, 100, 120, 120, 0, 100}, TResizeFitCase{100, 0, 120, 120, 100, 0},
        TResizeFitCase{0, 0, 120, 120, 0, 0}));

struct TFilterCase {
  float (*Filter)(float);
  float X;
  float Expected;
};

class FilterValueTest : public testing::TestWithParam<TFilterCase> {};

TEST_P(FilterValueTest, MatchesTheFormulaOnBothSides) {
  const TFilterCase& c = GetParam();
  EXPECT_NEAR(c.Filter(c.X), c.Expected, 1e-6);
  EXPECT_EQ(c.Filter(c.X), c.Filter(-c.X));
}

INSTANTIATE_TEST_SUITE_P(Lanczos3, FilterValueTest,
                         testing::Values(TFilterCase{Lanczos3Filter, 0.0f, 1.0f},
                                         TFilterCase{Lanczos3Filter, 0.5f, 0.6079271f},
                                         TFilterCase{Lanczos3Filter, 1.5f, -0.1350949f},
                                         TFilterCase{Lanczos3Filter, 2.5f, 0.0243171f},
                                         TFilterCase{Lanczos3Filter, 3.0f, 0.0f},
                                         TFilterCase{Lanczos3Filter, 7.0f, 0.0f}));
INSTANTIATE_TEST_SUITE_P(Hermite, FilterValueTest,
                         testing::Values(TFilterCase{HermiteFilter, 0.0f, 1.0f},
                                         TFilterCase{HermiteFilter, 0.25f, 0.84375f},
                                         TFilterCase{HermiteFilter, 0.5f, 0.5f},
                                         TFilterCase{HermiteFilter, 1.0f, 0.0f},
                                         TFilterCase{HermiteFilter, 1.5f, 0.0f}));
INSTANTIATE_TEST_SUITE_P(Spline, FilterValueTest,
                         testing::Values(TFilterCase{SplineFilter, 0.0f, 2.0f / 3.0f},
                                         TFilterCase{SplineFilter, 0.5f, 0.4791667f},
                                         TFilterCase{SplineFilter, 1.0f, 1.0f / 6.0f},
                                         TFilterCase{SplineFilter, 1.5f, 0.0208333f},
                                         TFilterCase{SplineFilter, 2.0f, 0.0f},
                                         TFilterCase{SplineFilter, 2.5f, 0.0f}));

TEST(Lanczos3Filter, IsTinyButNotZeroAtOneAndTwo) {
  // pi * x is rounded to float before the sine, so sin does not quite reach 0 there.
  for (float x : {1.0f, 2.0f}) {
    EXPECT_NE(Lanczos3Filter(x), 0.0f) << x;
    EXPECT_LT(std::fabs(Lanczos3Filter(x)), 1e-7f) << x;
  }
}

TEST(ClampToByte, ClampsAndTruncates) {
  const struct {
    double Value;
    int Expected;
  } cases[] = {{-8.07, 0},    {-0.5, 0},     {0.0, 0},     {0.999, 0},   {15.67, 15}, {239.61, 239},
               {253.72, 253}, {254.99, 254}, {255.0, 255}, {255.5, 255}, {1e12, 255}, {-1e12, 0}};
  for (const auto& c : cases) EXPECT_EQ(ClampToByte(0, 255, c.Value), c.Expected) << c.Value;
}

TEST(BuildTapTable, ReducingEightToFourReachesSevenEachSide) {
  const std::vector<TTapList> table = BuildTapTable(8, 4, rfLanczos3);
  ASSERT_EQ(table.size(), 4u);
  const TTapList& first = table[0];
  // j = -6 .. 6; the taps at j = -7 and 7 weigh exactly 0 and are dropped.
  const int indices[] = {6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const float weights[] = {0.008334f,  0.009624f, -0.033788f, -0.060068f, 0.060148f,
                           0.300016f,  0.428571f, 0.300016f,  0.060148f,  -0.060068f,
                           -0.033788f, 0.009624f, 0.008334f};
  ASSERT_EQ(first.Count, 13);
  ASSERT_EQ(first.Taps.size(), 13u);
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(first.Taps[k].SourceIndex, indices[k]) << k;
    EXPECT_NEAR(first.Taps[k].Weight, weights[k], 5e-7) << k;
  }
}

// Every list of every table: its count, and indices inside the source.
void ExpectValidTable(const std::vector<TTapList>& table, int sourceSize, int destSize) {
  ASSERT_EQ(table.size(), static_cast<std::size_t>(destSize));
  for (const TTapList& list : table) {
    ASSERT_EQ(list.Count, static_cast<int>(list.Taps.size()));
    EXPECT_GT(list.Count, 0);
    for (const TFilterTap& tap : list.Taps) {
      EXPECT_GE(tap.SourceIndex, 0);
      EXPECT_LT(tap.SourceIndex, sourceSize);
      EXPECT_NE(tap.Weight, 0.0f);
    }
  }
}

TEST(BuildTapTable, KeepsEveryIndexInsideTheSourceAtSmallSizes) {
  // Sources of 1 or 2 and destinations of 2 or 3 reflect past the far edge; those indices are
  // clamped into the source.
  for (TResampleFilter filter : {rfLanczos3, rfHermite, rfSpline}) {
    for (int source = 1; source <= 9; ++source) {
      for (int dest = 1; dest <= 9; ++dest) {
        SCOPED_TRACE(testing::Message() << int(filter) << ": " << source << " to " << dest);
        ExpectValidTable(BuildTapTable(source, dest, filter), source, dest);
      }
    }
  }
}

TEST(BuildTapTable, KeepsEveryIndexInsideTheSourceForStrongReductions) {
  for (TResampleFilter filter : {rfLanczos3, rfHermite, rfSpline}) {
    for (int dest : {2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << int(filter) << " to " << dest);
      ExpectValidTable(BuildTapTable(1000, dest, filter), 1000, dest);
    }
  }
}

// The tables grow with the source, not with the reduction: a strong reduction has about
// 6 x the source size of Lanczos3 taps in all, so the side limit bounds them (6 MB here).
TEST(BuildTapTable, HoldsAFewTimesTheSourceSizeAtTheSideLimit) {
  const int source = static_cast<int>(kMaxPictureSide);
  for (int dest : {1, 2, 3, 10, 120, 800, 9999, source}) {
    const std::vector<TTapList> table = BuildTapTable(source, dest, rfLanczos3);
    std::size_t reserved = 0;
    for (const TTapList& list : table) reserved += list.Taps.capacity();
    EXPECT_LE(reserved, std::size_t{12} * source + std::size_t{8} * dest) << dest;
  }
}

TEST(BuildTapTable, OnePixelDestinationAveragesTheWholeSource) {
  for (int source : {2, 3, 7, 100}) {
    const std::vector<TTapList> table = BuildTapTable(source, 1, rfLanczos3);
    ASSERT_EQ(table.size(), 1u);
    ASSERT_EQ(table[0].Count, source);
    for (int j = 0; j < source; ++j) {
      EXPECT_EQ(table[0].Taps[j].SourceIndex, j);
      EXPECT_EQ(table[0].Taps[j].Weight, static_cast<float>(1.0 / source));
    }
  }
}

TEST(BuildTapTable, EnlargingSamplesTheUnstretchedFilter) {
  const struct {
    TResampleFilter Filter;
    int MaxTaps;
  } filters[] = {{rfLanczos3, 6}, {rfHermite, 2}, {rfSpline, 4}};
  const int sizes[][2] = {{5, 13}, {2, 9}, {100, 333}, {3, 4}, {1, 7}};
  for (const auto& f : filters) {
    for (const auto& size : sizes) {
      for (const TTapList& list : BuildTapTable(size[0], size[1], f.Filter)) {
        EXPECT_LE(list.Count, f.MaxTaps) << int(f.Filter) << ": " << size[0] << " to " << size[1];
      }
    }
  }
}

TEST(BuildTapTable, IsEmptyWithoutPixels) {
  EXPECT_TRUE(BuildTapTable(0, 5, rfLanczos3).empty());
  EXPECT_TRUE(BuildTapTable(5, 0, rfLanczos3).empty());
}

}  // namespace
}  // namespace larkspan
