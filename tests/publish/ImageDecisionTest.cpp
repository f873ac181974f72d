// DecideImage, the one decision both ways of making a photo's images follow: which image is
// made, into which file, and how (a JPEG in which box, or a copy), by mode, Resize, format,
// freshness and the source being its own gallery copy.

#include "publish/GalleryImages.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "PublishTestHelpers.h"
#include "QtPrinters.h"
#include "Requirement.h"
#include "RunHelpers.h"
#include "TestFiles.h"
#include "imaging/PictureFormats.h"
#include "imaging/base/PictureLimits.h"

namespace larkspan {
namespace {

const char* MakingName(TMaking Making) {
  switch (Making) {
    case TMaking::mkNothing:
      return "nothing";
    case TMaking::mkJpeg:
      return "jpeg";
    case TMaking::mkCopy:
      return "copy";
  }
  return "?";
}

class ImageDecisionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp_.isValid());
    Run_.DestFolder = Temp_.path() + "/gallery";
    test::MakeGalleryFolders(Run_.DestFolder);
    Run_.Photos = runtest::CopyFixturePhotos(Temp_.path() + "/photos", {"Aqua.jpg", "Dune.jpg"});
    Run_.ThumbWidth = 90;
    Run_.ThumbHeight = 70;
    Run_.ThumbQuality = 60;
    Run_.PhotoWidth = 500;
    Run_.PhotoHeight = 400;
    Run_.PhotoQuality = 75;
  }

  // Photo 2's image, as decided now; its name is Source when given.
  TImagePlan Decide(TPhotoImage Image, const QString& Source = {}) {
    if (!Source.isEmpty()) Run_.Photos[1] = Source;
    return DecideImage(Run_, Run_.Photos[1], PictureFormatOf(Run_.Photos[1]), 1, Image);
  }

  void Expect(const TImagePlan& Plan, TMaking Making, const QString& Target) {
    EXPECT_STREQ(MakingName(Plan.Making), MakingName(Making));
    EXPECT_EQ(Plan.Target, Run_.DestFolder + u'/' + Target);
  }

  QTemporaryDir Temp_;
  TPublishOptions Run_;
};

TEST_F(ImageDecisionTest, ModeResizeAndFormatChooseTheMaking) {
  const int Whole = static_cast<int>(kMaxPictureSide);
  const struct {
    TPublishMode Mode;
    bool Resize;
    const char* Source;
    TMaking Thumb;
    TMaking Photo;
    const char* PhotoTarget;
    int PhotoWidth;  // of a JPEG photo's box
  } Cases[] = {
      {pmPublish, false, "b.JPG", TMaking::mkJpeg, TMaking::mkCopy, "images/2.jpeg", 0},
      {pmPublish, false, "b.png", TMaking::mkJpeg, TMaking::mkCopy, "images/2.png", 0},
      {pmPublish, false, "b.heic", TMaking::mkJpeg, TMaking::mkJpeg, "images/2.jpeg", Whole},
      {pmPublish, false, "b.Tif", TMaking::mkJpeg, TMaking::mkJpeg, "images/2.jpeg", Whole},
      {pmPublish, true, "b.png", TMaking::mkJpeg, TMaking::mkJpeg, "images/2.jpeg", 500},
      {pmOverwriteThumbs, true, "b.jpg", TMaking::mkJpeg, TMaking::mkNothing, "images/2.jpeg", 0},
      {pmOverwritePhotos, false, "b.avif", TMaking::mkNothing, TMaking::mkCopy, "images/2.avif", 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Source);
    Run_.PublishMode = Case.Mode;
    Run_.ResizePhotos = Case.Resize;
    const QString Source = Temp_.path() + "/photos/" + Case.Source;
    const TImagePlan Thumb = Decide(TPhotoImage::piThumb, Source);
    Expect(Thumb, Case.Thumb, "thumbs/2.jpeg");
    EXPECT_EQ(Thumb.Box.Width, 90);
    EXPECT_EQ(Thumb.Box.Quality, 60);
    const TImagePlan Photo = Decide(TPhotoImage::piPhoto);
    Expect(Photo, Case.Photo, Case.PhotoTarget);
    if (Case.Photo == TMaking::mkJpeg) {
      EXPECT_EQ(Photo.Box.Width, Case.PhotoWidth);
      EXPECT_EQ(Photo.Box.Quality, 75);
    }
  }
}

TEST(ImageModeRule, EachModeMakesItsImages) {
  const struct {
    TPublishMode Mode;
    bool Thumb;
    bool Photo;
  } Cases[] = {
      {pmPublish, true, true}, {pmOverwriteThumbs, true, false}, {pmOverwritePhotos, false, true}};
  for (const auto& Case : Cases) {
    EXPECT_EQ(IsMadeInMode(Case.Mode, TPhotoImage::piThumb), Case.Thumb) << Case.Mode;
    EXPECT_EQ(IsMadeInMode(Case.Mode, TPhotoImage::piPhoto), Case.Photo) << Case.Mode;
  }
}

// A source that already is its gallery copy stays, unless its location is to be removed: then
// it is copied onto itself, which the copy refuses.
TEST_F(ImageDecisionTest, ASourceThatIsItsOwnCopyStaysUnlessItsLocationGoes) {
  const QString Inside = Run_.DestFolder + "/images/2.jpeg";
  test::MustCopy(Run_.Photos[1], Inside);
  Expect(Decide(TPhotoImage::piPhoto, Inside), TMaking::mkNothing, "images/2.jpeg");
  Run_.StripLocation = true;
  Expect(Decide(TPhotoImage::piPhoto), TMaking::mkCopy, "images/2.jpeg");
  Run_.StripLocation = false;
  Run_.ResizePhotos = true;
  Expect(Decide(TPhotoImage::piPhoto), TMaking::mkJpeg, "images/2.jpeg");
}

// Images made from the very source stay in pmPublish; a copy made with its location kept is
// made again when the run removes it; the mode that remakes an image remakes it.
TEST_F(ImageDecisionTest, FreshImagesStayInPublishMode) {
  LARKSPAN_REQUIRE(test::UserAttributesWorkIn(Temp_.path()),
                   "user extended attributes in the temporary folder (the freshness stamps)");
  test::MakeThumbnail(Run_, Run_.Photos[1], 1);
  test::MakePhoto(Run_, Run_.Photos[1], 1);
  Expect(Decide(TPhotoImage::piThumb), TMaking::mkNothing, "thumbs/2.jpeg");
  Expect(Decide(TPhotoImage::piPhoto), TMaking::mkNothing, "images/2.jpeg");
  // Asked what the run may write over, a fresh image counts as stale.
  for (const TPhotoImage Image : {TPhotoImage::piThumb, TPhotoImage::piPhoto}) {
    const TImagePlan Plan = DecideImage(Run_, Run_.Photos[1], PictureFormatOf(Run_.Photos[1]), 1,
                                        Image, TFreshness::frStale);
    EXPECT_NE(Plan.Making, TMaking::mkNothing);
  }
  Run_.StripLocation = true;
  Expect(Decide(TPhotoImage::piPhoto), TMaking::mkCopy, "images/2.jpeg");
  Run_.StripLocation = false;
  Run_.PublishMode = pmOverwritePhotos;
  Expect(Decide(TPhotoImage::piPhoto), TMaking::mkCopy, "images/2.jpeg");
  Run_.PublishMode = pmOverwriteThumbs;
  Expect(Decide(TPhotoImage::piThumb), TMaking::mkJpeg, "thumbs/2.jpeg");
  // Another version of the source: every image is made again.
  Run_.PublishMode = pmPublish;
  test::MustWrite(Run_.Photos[1], test::FileBytes(Run_.Photos[0]));
  Expect(Decide(TPhotoImage::piThumb), TMaking::mkJpeg, "thumbs/2.jpeg");
  Expect(Decide(TPhotoImage::piPhoto), TMaking::mkCopy, "images/2.jpeg");
}

}  // namespace
}  // namespace larkspan
