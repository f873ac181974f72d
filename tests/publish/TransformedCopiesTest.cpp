// WebP, PNG and AVIF photos whose files ask to be shown turned, mirrored or cropped (an Exif
// orientation, an irot, imir or clap) are published unresized as JPEG photos at the photos'
// quality, as HEIC ones are: browsers differ in whether they apply those. The others are still
// copied byte for byte. The photo's gallery name follows its file's content, and the pages, the
// gallery's files, freshness and the location question all agree with it.

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <vector>

#include "LocationHelpers.h"
#include "PublishTestHelpers.h"
#include "QtPrinters.h"
#include "Requirement.h"
#include "RunHelpers.h"
#include "TestFiles.h"
#include "TransformedPhotos.h"
#include "imaging/ImageMaker.h"
#include "publish/GalleryFiles.h"
#include "publish/GalleryImages.h"
#include "support/FileLib.h"

namespace larkspan {
namespace {

using test::FileBytes;

// The mean difference of the colour channels of Photo brought to the size of Thumb and Thumb.
double MeanDifferenceFromThumb(const QImage& Photo, const QImage& Thumb) {
  if (Photo.isNull() || Thumb.isNull()) return 255.0;
  const QImage A = Photo.scaled(Thumb.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
  const QImage B = Thumb.convertToFormat(QImage::Format_RGB32);
  double Sum = 0;
  for (int Y = 0; Y < B.height(); ++Y) {
    const auto* RowA = reinterpret_cast<const QRgb*>(A.constScanLine(Y));
    const auto* RowB = reinterpret_cast<const QRgb*>(B.constScanLine(Y));
    for (int X = 0; X < B.width(); ++X) {
      Sum += std::abs(qRed(RowA[X]) - qRed(RowB[X])) + std::abs(qGreen(RowA[X]) - qGreen(RowB[X])) +
             std::abs(qBlue(RowA[X]) - qBlue(RowB[X]));
    }
  }
  return Sum / (3.0 * B.width() * B.height());
}

// The gallery name of a photo: a JPEG when its file asks for a transform, else its own kind.
QString ExpectedName(int Index, const test::TMadePhoto& Photo) {
  const QString Extension =
      Photo.Transformed ? QStringLiteral("jpeg") : QFileInfo(Photo.Path).suffix();
  return QString::number(Index + 1) + u'.' + Extension;
}

class TransformedCopies : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp_.isValid());
    Photos_ = test::MakeTransformedPhotos(Temp_.filePath(QStringLiteral("photos")));
    Host_.options.DestFolder = Temp_.filePath(QStringLiteral("gallery"));
    Host_.options.PhotoQuality = 93;
    for (const test::TMadePhoto& Photo : Photos_) Host_.options.Photos << Photo.Path;
  }

  QString Gallery(const QString& Name) const { return Host_.options.DestFolder + u'/' + Name; }

  QTemporaryDir Temp_;
  std::vector<test::TMadePhoto> Photos_;
  runtest::RecordingHost Host_;
};

// Each photo asking for a transform becomes a JPEG photo shown as its thumbnail shows it,
// exactly what the image maker makes of it at the photos' quality and full size; the others
// are copies of their files. The pages link what was written, and nothing else is written.
TEST_F(TransformedCopies, ArePublishedAsJpegPhotosShownAsTheirThumbnails) {
  ASSERT_EQ(runtest::Publish(Host_, pmPublish), prPublished);
  QStringList Names;
  for (int Index = 0; Index < static_cast<int>(Photos_.size()); ++Index) {
    const test::TMadePhoto& Photo = Photos_[static_cast<size_t>(Index)];
    SCOPED_TRACE(Photo.Path.toStdString());
    const QString Name = ExpectedName(Index, Photo);
    Names << Name;
    const QByteArray Page = FileBytes(Gallery(PageFileName(Index)));
    EXPECT_TRUE(Page.contains("src=\"images/" + Name.toUtf8() + "\"")) << Page.toStdString();
    const QString Image = Gallery("images/" + Name);
    if (!Photo.Transformed) {
      EXPECT_EQ(FileBytes(Image), FileBytes(Photo.Path));
      continue;
    }
    EXPECT_EQ(FileBytes(Image),
              MakeImageJpeg(Photo.Path, TDecodeSource{}, PhotoJpegBox(Host_.options)));
    const QImage Shown(Image);
    EXPECT_EQ(Shown.size(), Photo.Shown);
    EXPECT_LT(MeanDifferenceFromThumb(Shown, QImage(Gallery("thumbs/" + ThumbFileName(Index)))),
              8.0);
  }
  Names.sort();
  QStringList Written = test::FolderNames(Gallery(QStringLiteral("images")));
  Written.sort();
  EXPECT_EQ(Written, Names);
}

// The decision is the file's, whatever the run around it: a photo left out before it shifts its
// number, and a second run over the same files finds every image fresh under the same names.
TEST_F(TransformedCopies, NamesFollowTheFileAcrossRuns) {
  LARKSPAN_REQUIRE(test::UserAttributesWorkIn(Temp_.path()),
                   "user extended attributes in the temporary folder (the freshness stamps)");
  const QString Unreadable = Temp_.filePath(QStringLiteral("unreadable.webp"));
  test::MustWrite(Unreadable, "not a picture");
  Host_.options.Photos.prepend(Unreadable);
  Host_.options.SkipUnreadable = true;
  ASSERT_EQ(runtest::Publish(Host_, pmPublish), prPublished);
  const QMap<QString, QByteArray> First = runtest::FolderContents(Host_.options.DestFolder);
  std::vector<std::optional<TFileId>> Images;
  for (int Index = 0; Index < static_cast<int>(Photos_.size()); ++Index) {
    const QString Image =
        Gallery("images/" + ExpectedName(Index, Photos_[static_cast<size_t>(Index)]));
    Images.push_back(FileIdAt(Image, false));
    EXPECT_TRUE(Images.back().has_value()) << Image.toStdString();
  }
  ASSERT_EQ(runtest::Publish(Host_, pmPublish), prPublished);
  for (int Index = 0; Index < static_cast<int>(Photos_.size()); ++Index) {
    const QString Image =
        Gallery("images/" + ExpectedName(Index, Photos_[static_cast<size_t>(Index)]));
    EXPECT_EQ(FileIdAt(Image, false), Images[static_cast<size_t>(Index)]) << Image.toStdString();
  }
  EXPECT_EQ(runtest::FolderContents(Host_.options.DestFolder).keys(), First.keys());
}

// Only copies keep where a photo was taken: a located photo made into a JPEG photo is not asked
// about, nor counted among the gallery's located copies.
TEST_F(TransformedCopies, AreNotAskedAboutAsLocatedCopies) {
  const QString Oriented = Temp_.filePath(QStringLiteral("located-oriented.webp"));
  const QString Plain = Temp_.filePath(QStringLiteral("located-plain.webp"));
  test::MakeTaggedPhoto(Oriented, test::pkWebp, true);
  test::SetExifOrientation(Oriented, 6);
  test::MakeTaggedPhoto(Plain, test::pkWebp, true);
  Host_.options.Photos = {Oriented, Plain};
  ASSERT_EQ(runtest::Publish(Host_, pmPublish), prPublished);
  EXPECT_EQ(Host_.EventsStartingWith(QStringLiteral("located")),
            QStringList({QStringLiteral("located ahead: %1: 1").arg(Host_.options.DestFolder),
                         QStringLiteral("located copies: 1")}));
  EXPECT_EQ(test::FolderNames(Gallery(QStringLiteral("images"))),
            QStringList({QStringLiteral("1.jpeg"), QStringLiteral("2.webp")}));
}

}  // namespace
}  // namespace larkspan
