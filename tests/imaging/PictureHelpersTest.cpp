// The comparison helpers must fail a test on pictures they cannot compare, whatever bound the
// test then checks their result against.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QImage>

#include "PictureHelpers.h"

namespace larkspan {
namespace {

QImage Filled(int Width, int Height, QRgb Colour) {
  QImage Image(Width, Height, QImage::Format_BGR888);
  Image.fill(Colour);
  return Image;
}

TEST(PictureHelpers, DifferencesOfPicturesOfOneSize) {
  const QImage Dark = Filled(4, 3, qRgb(10, 20, 30));
  const QImage Light = Filled(4, 3, qRgb(13, 20, 30));
  EXPECT_EQ(picture_test::MaxChannelDifference(Dark, Dark), 0);
  EXPECT_EQ(picture_test::MaxChannelDifference(Dark, Light), 3);
  EXPECT_DOUBLE_EQ(picture_test::MeanChannelDifference(Dark, Light), 1.0);
}

struct TMismatch {
  const char* Name;
  QImage Other;
};

TEST(PictureHelpers, PicturesOfOtherSizesFailTheTest) {
  const QImage Picture = Filled(4, 3, qRgb(10, 20, 30));
  const TMismatch Cases[] = {{"a reference that failed to load", QImage()},
                             {"one column more", Filled(5, 3, qRgb(10, 20, 30))},
                             {"turned", Filled(3, 4, qRgb(10, 20, 30))}};
  for (const TMismatch& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    int Max = 0;
    double Mean = 0;
    EXPECT_NONFATAL_FAILURE(Max = picture_test::MaxChannelDifference(Picture, Case.Other),
                            "differ in size");
    EXPECT_NONFATAL_FAILURE(Mean = picture_test::MeanChannelDifference(Case.Other, Picture),
                            "differ in size");
    // Whatever bound a test puts on the result, the result breaks it.
    EXPECT_GT(Max, 255);
    EXPECT_GT(Mean, 255.0);
  }
}

}  // namespace
}  // namespace larkspan
