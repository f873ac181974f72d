// Photos tagged with a colour profile on every way the gallery and the preview decode them: the
// file, its content, its DC scans and the streams transcoded for both boxes give the pixels
// jpgicc gives (then fitted the same way); untagged, sRGB-tagged and damaged-profile photos,
// and grey photos without a grey profile of another curve than sRGB's, give the bytes they gave
// before.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <utility>
#include <vector>

#include "PictureHelpers.h"
#include "TestFiles.h"
#include "imaging/DecodePlan.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureLoader.h"
#include "imaging/jpeg/JpegDecode.h"

namespace larkspan {
namespace {

using picture_test::DisplayP3Profile;
using picture_test::Fixture;
using picture_test::MeanChannelDifference;
using picture_test::ReadBytes;
using picture_test::RunProgram;
using picture_test::SrgbCurveGreyProfile;
using K = TDecodeSource::TKind;

using picture_test::kPhoto;
using picture_test::kThumb;
constexpr int kPreviewWidth = 500;
constexpr int kPreviewHeight = 400;

using picture_test::kDebianProfiles;
using picture_test::kGhostscriptProfiles;

QImage Fitted(const QString& Path, const TImageBox& Box) {
  QImage Bitmap;
  LoadFittedBitmap(Path, Bitmap, Box.Width, Box.Height, false);
  return Bitmap;
}

QImage Preview(const QString& Path) {
  QImage Bitmap;
  LoadFittedBitmap(Path, Bitmap, kPreviewWidth, kPreviewHeight, true);
  return Bitmap;
}

// The photos, made once: three kinds of the same picture, each decoded its own way by the plan,
// tagged in several ways, and the references jpgicc converts from them.
class TaggedPhotoRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir_ = new QTemporaryDir;
    ASSERT_TRUE(Dir_->isValid());
    const QString Flower = Fixture("photos/FreshFlower.jpg");  // progressive, 4:2:0
    ASSERT_TRUE(QFile::copy(Flower, Path("progressive420.jpg")));
    // Progressive 4:2:2: the DC scans alone serve a thumbnail.
    ASSERT_TRUE(RunProgram("convert", {Flower, "-sampling-factor", "2x1", "-interlace", "JPEG",
                                       "-quality", "92", Path("progressive422.jpg")}));
    ASSERT_TRUE(RunProgram("convert",
                           {Flower, "-interlace", "none", "-quality", "92", Path("baseline.jpg")}));
    ASSERT_TRUE(QFile::copy(Fixture("jpeg-variants/cmyk.jpg"), Path("cmyk.jpg")));
    ASSERT_TRUE(RunProgram(
        "jpegtran", {"-progressive", "-outfile", Path("cmykprogressive.jpg"), Path("cmyk.jpg")}));
    ASSERT_TRUE(QFile::copy(Fixture("jpeg-variants/gray.jpg"), Path("grey.jpg")));
    test::MustWrite(Path("srgbgrey.icc"), SrgbCurveGreyProfile());
    QFile P3(Path("p3.icc"));
    ASSERT_TRUE(P3.open(QIODevice::WriteOnly));
    P3.write(DisplayP3Profile());
    QFile Damaged(Path("damaged.icc"));
    ASSERT_TRUE(Damaged.open(QIODevice::WriteOnly));
    const QByteArray Srgb = ReadBytes(kDebianProfiles + "sRGB.icc");
    Damaged.write(Srgb.left(Srgb.size() / 2));
  }

  static void TearDownTestSuite() {
    delete Dir_;
    Dir_ = nullptr;
  }

  static QString Path(const QString& Name) { return Dir_->filePath(Name); }

  // Base tagged by exiftool's Arguments, as Name.
  static QString Tagged(const QString& Base, const QString& Name, const QStringList& Arguments) {
    const QString Out = Path(Name);
    QFile::remove(Out);
    EXPECT_TRUE(RunProgram("exiftool", QStringList{"-q"} << Arguments << "-o" << Out << Path(Base)))
        << Name.toStdString();
    return Out;
  }

  static QString WithProfile(const QString& Base, const QString& Name, const QString& Icc) {
    return Tagged(Base, Name, {"-ICC_Profile<=" + Icc});
  }

  // Photo converted to sRGB by jpgicc (relative colorimetric, black-point compensation,
  // quality 100); InputProfile overrides the embedded one.
  static QString Reference(const QString& Photo, const QString& InputProfile = QString()) {
    const QString Out = Photo + ".reference.jpg";
    QStringList Arguments{"-t1", "-b", "-q100"};
    if (!InputProfile.isEmpty()) Arguments << "-i" + InputProfile;
    EXPECT_TRUE(RunProgram("jpgicc", Arguments << Photo << Out)) << Photo.toStdString();
    return Out;
  }

  static QTemporaryDir* Dir_;
};

QTemporaryDir* TaggedPhotoRoutes::Dir_ = nullptr;

struct TRouteCase {
  const char* Base;
  K BothThumb;  // the plan's ways when both images are wanted
  K BothPhoto;
};

struct TTagCase {
  const char* Name;
  QStringList Exiftool;
  QString JpgiccProfile;  // empty: the embedded one
};

// The image of Photo for Box by every way the plan may choose: each one is the file's own.
void ExpectEveryWayGivesTheFilesImage(const QString& Photo, const TRouteCase& Route) {
  const TDecodePlan Both = ChooseDecodePlan(Photo, PictureFormatOf(Photo), kThumb, kPhoto);
  ASSERT_EQ(Both.Thumb.Kind, Route.BothThumb);
  ASSERT_EQ(Both.Photo.Kind, Route.BothPhoto);
  const TDecodePlan ThumbAlone =
      ChooseDecodePlan(Photo, PictureFormatOf(Photo), kThumb, std::nullopt);
  const TDecodePlan PhotoAlone =
      ChooseDecodePlan(Photo, PictureFormatOf(Photo), std::nullopt, kPhoto);
  const struct {
    const char* Name;
    const TImageBox& Box;
    const TDecodeSource& Source;
  } Ways[] = {{"thumbnail, both wanted", kThumb, Both.Thumb},
              {"photo, both wanted", kPhoto, Both.Photo},
              {"thumbnail alone", kThumb, ThumbAlone.Thumb},
              {"photo alone", kPhoto, PhotoAlone.Photo}};
  for (const auto& Way : Ways) {
    EXPECT_TRUE(MakeImageJpeg(Photo, Way.Source, Way.Box) ==
                MakeImageJpeg(Photo, TDecodeSource{}, Way.Box))
        << Way.Name;
  }
}

// The fitted pixels of the thumbnail and the photo (which the image maker encodes) and the
// preview of Photo against those of its sRGB Reference, and the untagged Plain photo's, which
// the profile must change. The encoded images are compared as pixels: two JPEG encodings at
// quality 70 differ by more than the conversions do.
void ExpectConvertedLike(const QString& Photo, const QString& Reference, const QString& Plain,
                         double PreviewBound = 1.5) {
  for (const TImageBox& Box : {kThumb, kPhoto}) {
    SCOPED_TRACE(Box.Width);
    const QImage Made = Fitted(Photo, Box);
    const QImage Expected = Fitted(Reference, Box);
    const QImage Unconverted = Fitted(Plain, Box);
    EXPECT_LE(MeanChannelDifference(Made, Expected), 1.5);
    EXPECT_GE(MeanChannelDifference(Unconverted, Expected), 3.0) << "the profile changes little";
  }
  EXPECT_LE(MeanChannelDifference(Preview(Photo), Preview(Reference)), PreviewBound) << "preview";
  EXPECT_GE(MeanChannelDifference(Preview(Plain), Preview(Reference)), 3.0) << "preview";
}

TEST_F(TaggedPhotoRoutes, EveryWayConvertsAsJpgicc) {
  const std::vector<TRouteCase> Routes = {
      {"progressive422.jpg", K::dsDcScans, K::dsData},  // DC scans, then the content
      {"progressive420.jpg", K::dsData, K::dsData},     // one transcoded stream per box
      {"baseline.jpg", K::dsFile, K::dsFile},
  };
  const std::vector<TTagCase> Tags = {
      {"adobe", {"-ICC_Profile<=" + kDebianProfiles + "compatibleWithAdobeRGB1998.icc"}, ""},
      {"p3", {"-ICC_Profile<=" + Path("p3.icc")}, ""},
      {"prophoto", {"-ICC_Profile<=" + kGhostscriptProfiles + "rommrgb.icc"}, ""},
      // Adobe RGB said by Exif alone; jpgicc is told of Debian's Adobe RGB profile.
      {"r03", {"-InteropIndex=R03"}, kDebianProfiles + "compatibleWithAdobeRGB1998.icc"},
  };
  for (const TRouteCase& Route : Routes) {
    for (const TTagCase& Tag : Tags) {
      const QString Base = QString::fromUtf8(Route.Base);
      SCOPED_TRACE(Base.toStdString() + " " + Tag.Name);
      const QString Photo = Tagged(Base, QString::fromUtf8(Tag.Name) + "-" + Base, Tag.Exiftool);
      ExpectEveryWayGivesTheFilesImage(Photo, Route);
      ExpectConvertedLike(Photo, Reference(Photo, Tag.JpgiccProfile), Path(Base));
    }
  }
}

// A grey profile of another curve: the quantised grey levels brought to sRGB on every way.
TEST_F(TaggedPhotoRoutes, GreyConvertsThroughItsProfile) {
  const TRouteCase Route{"grey.jpg", K::dsFile, K::dsFile};
  const QString Photo = WithProfile(Route.Base, "tagged-grey.jpg", kDebianProfiles + "Gray.icc");
  ExpectEveryWayGivesTheFilesImage(Photo, Route);
  // The fast preview dithers grey to 236 levels in an ordered pattern, where jpgicc keeps 256.
  ExpectConvertedLike(Photo, Reference(Photo), Path(Route.Base), 2.0);
}

TEST_F(TaggedPhotoRoutes, CmykConvertsThroughItsProfile) {
  const QString Profile = kGhostscriptProfiles + "default_cmyk.icc";
  const TRouteCase Routes[] = {{"cmyk.jpg", K::dsFile, K::dsFile},
                               {"cmykprogressive.jpg", K::dsData, K::dsData}};
  for (const TRouteCase& Route : Routes) {
    const QString Base = QString::fromUtf8(Route.Base);
    SCOPED_TRACE(Base.toStdString());
    const QString Photo = WithProfile(Base, "tagged-" + Base, Profile);
    ExpectEveryWayGivesTheFilesImage(Photo, Route);
    ExpectConvertedLike(Photo, Reference(Photo), Path(Base));
  }
}

// Tags after which every image and the preview keep the untagged photo's bytes.
TEST_F(TaggedPhotoRoutes, UnconvertedTagsKeepEveryByte) {
  const struct {
    const char* Name;
    const char* Base;
    QString Icc;
  } Cases[] = {
      {"sRGB", "progressive422.jpg", kDebianProfiles + "sRGB.icc"},
      {"sRGB", "progressive420.jpg", kGhostscriptProfiles + "srgb.icc"},
      {"sRGB", "baseline.jpg", kDebianProfiles + "sRGB.icc"},
      {"damaged", "progressive420.jpg", Path("damaged.icc")},
      {"damaged", "cmyk.jpg", Path("damaged.icc")},
      {"RGB profile on CMYK", "cmyk.jpg", kDebianProfiles + "compatibleWithAdobeRGB1998.icc"},
      {"grey profile of sRGB's curve on grey", "grey.jpg", Path("srgbgrey.icc")},
      {"RGB profile on grey", "grey.jpg", kDebianProfiles + "compatibleWithAdobeRGB1998.icc"},
  };
  for (const auto& Case : Cases) {
    const QString Base = QString::fromUtf8(Case.Base);
    SCOPED_TRACE(Base.toStdString() + " " + Case.Name);
    const QString Photo = WithProfile(Base, "same-" + Base, Case.Icc);
    ASSERT_NE(ReadBytes(Photo), ReadBytes(Path(Base))) << "not tagged";
    const TDecodePlan Plan = ChooseDecodePlan(Photo, PictureFormatOf(Photo), kThumb, kPhoto);
    const std::pair<TImageBox, TDecodeSource> Images[] = {{kThumb, Plan.Thumb},
                                                          {kPhoto, Plan.Photo}};
    for (const auto& [Box, Planned] : Images) {
      const QByteArray Before = MakeImageJpeg(Path(Base), TDecodeSource{}, Box);
      EXPECT_TRUE(MakeImageJpeg(Photo, TDecodeSource{}, Box) == Before) << Box.Width;
      EXPECT_TRUE(MakeImageJpeg(Photo, Planned, Box) == Before) << Box.Width;
    }
    EXPECT_EQ(Preview(Photo), Preview(Path(Base)));
  }
}

}  // namespace
}  // namespace larkspan
