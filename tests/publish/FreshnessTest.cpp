/*
 * Checks which images a publishing run makes again, which it leaves alone, and that a failed write
 * keeps the earlier image. The fixture prepares a gallery and three source photos; Publish runs
 * the page and image steps, MarkOutputs records the identity of the files in the gallery, and
 * Remade compares two such records. A second run is therefore judged by which files were replaced,
 * not by their contents. Freshness rests on a stamp that ties an image to its source, so tests
 * that expect an image to be left alone first call REQUIRE_STAMPS. The last tests use the stamp
 * functions without a gallery.
 */
#include "publish/GalleryImages.h"
#include "publish/GalleryPages.h"
#include "publish/SourceStamp.h"

#include "FileSizeLimitHelpers.h"
#include "PublishTestHelpers.h"
#include "StampHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include "QtPrinters.h"
#include "Requirement.h"
#include "TestFiles.h"

namespace larkspan {
namespace {

using test::ErrorMessageOf;
using test::FileBytes;
using test::WriteFileBytes;

using test::kFixtures;
// The position in this list and the next is the index in Run.Photos, so entry 1 of both comes from
// the second source and carries the number 2.
const QStringList kThumbs = {"thumbs/1.jpeg", "thumbs/2.jpeg", "thumbs/3.jpeg"};
// These are the names with resizing off: both JPEG sources end in jpeg however their own extension
// is spelled, and the bitmap keeps bmp.
const QStringList kCopiedPhotos = {"images/1.jpeg", "images/2.jpeg", "images/3.bmp"};
const QStringList kPages = {"1.html", "2.html", "3.html", "index.html"};

// MakeIndexPage copies the scheme on every run, so this name is expected along with kPages
// whenever the outputs of a run are compared.
const QStringList kStyleSheet = {"Daylight.css"};

// The groups of output names as one sorted list.
QStringList Files(std::initializer_list<QStringList> Groups) {
  // The result is compared with QMap keys, which come in key order, and with the sorted list from
  // Remade, so the order of the groups must not matter. An empty group adds nothing.
  QStringList Names;
  for (const QStringList& Group : Groups) Names += Group;
  Names.sort();
  return Names;
}

// Every gallery output with its inode and modification time: a file made again is replaced
// by a new inode, one left alone keeps both.
using TMarks = QMap<QString, QByteArray>;

// Keys are paths relative to Dest, such as thumbs/1.jpeg. A missing folder simply gives no
// entries, so the keys alone also tell which outputs exist.
TMarks MarkOutputs(const QString& Dest) {
  TMarks Marks;
  for (const char* Sub : {"", "thumbs/", "images/"}) {
    for (const QString& Name : QDir(Dest + "/" + Sub).entryList(QDir::Files)) {
      struct stat Info {};
      if (stat(QFile::encodeName(Dest + "/" + Sub + Name).constData(), &Info) != 0) continue;
      // The time belongs in the mark because a file system may give a freed inode number to the
      // next new file.
      Marks[Sub + Name] = QByteArray::number(qulonglong(Info.st_ino)) + ":" +
                          QByteArray::number(qlonglong(Info.st_mtim.tv_sec)) + "." +
                          QByteArray::number(qlonglong(Info.st_mtim.tv_nsec));
    }
  }
  return Marks;
}

// A name absent from Before is compared with an empty value and so counts as remade. A name that
// vanished is not reported; a test that must rule this out compares the keys too.
QStringList Remade(const TMarks& Before, const TMarks& After) {
  QStringList Names;
  for (auto It = After.begin(); It != After.end(); ++It) {
    if (Before.value(It.key()) != It.value()) Names << It.key();
  }
  Names.sort();
  return Names;
}

// Each test gets its own temporary folder with sources, program folder and gallery, so it may
// delete or replace anything in them.
class FreshnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Dest = Temp.path() + "/gallery";
    test::MakeGalleryFolders(Dest);
    ASSERT_TRUE(QDir().mkpath(Temp.path() + "/photos"));
    // The order fixes the published numbers: the two JPEG files become 1 and 2, the bitmap 3. The
    // sources are copies, so CopyAnew can replace them without touching the fixtures.
    for (const QString Fixture :
         {"photos/FreshFlower.jpg", "jpeg-variants/UPPERCASE.JPG", "bitmaps/rgb24.bmp"}) {
      const QString Source = Temp.path() + "/photos/" + QFileInfo(Fixture).fileName();
      ASSERT_TRUE(QFile::copy(kFixtures + "/" + Fixture, Source)) << Fixture.toStdString();
      Run.Photos << Source;
    }
    Run.ProgramFolder =
        test::MakeSchemesFolder(Temp.path() + "/program", {{"Daylight.css", "body {}"}});
    Run.SchemeName = "Daylight.css";
    Run.DestFolder = Dest;
  }

  // The steps of a publishing run, in its order.
  void Publish(TPublishMode Mode) {
    // The mode stays in Run after the call; a test that goes on to call a single step sets the
    // mode it needs itself.
    Run.PublishMode = Mode;
    MakeIndexPage(Run);
    for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
      test::MakeThumbnail(Run, Run.Photos[Index], Index);
      test::MakePhoto(Run, Run.Photos[Index], Index);
      MakePhotoPage(Run, Index);
    }
  }

  // Replaces the source with a fresh copy, which has a creation time of its own.
  void CopyAnew(int Index) {
    // The bytes written back are the same, so only the file's creation time can make its images
    // stale. The assertions here end this helper, not the test that called it.
    const QString Source = Run.Photos[Index];
    QByteArray Before;
    QByteArray After;
    ASSERT_TRUE(test::ReadCreationTime(Source, Before));
    const QByteArray Data = FileBytes(Source);
    // The first pass always replaces the file; further passes run only while the creation time
    // still equals the old one. With 499 pauses of 2 ms the loop gives up after about a second,
    // and the check below it then fails.
    for (int Try = 0; Try < 500 && (Try == 0 || After == Before); ++Try) {
      if (Try > 0) QThread::msleep(2);  // file times move in clock ticks
      ASSERT_TRUE(QFile::remove(Source));
      WriteFileBytes(Source, Data);
      ASSERT_TRUE(test::ReadCreationTime(Source, After));
    }
    ASSERT_NE(After, Before);
  }

  QTemporaryDir Temp;
  TPublishOptions Run;
  QString Dest;
};

// The stamps live in user extended attributes, which some file systems refuse.
#define REQUIRE_STAMPS(Folder)                         \
  LARKSPAN_REQUIRE(test::UserAttributesWorkIn(Folder), \
                   "no user extended attributes in the temporary folder")

TEST_F(FreshnessTest, FirstPublishMakesEveryImageAndStampsIt) {
  // Looked up on the gallery folder, because that is where the stamped images are.
  REQUIRE_STAMPS(Dest);
  Publish(pmPublish);
  EXPECT_EQ(MarkOutputs(Dest).keys(), Files({kThumbs, kCopiedPhotos, kPages, kStyleSheet}));
  for (int Index = 0; Index < 3; ++Index) {
    const QString Source = Run.Photos[Index];
    const QString Thumb = Dest + "/" + kThumbs[Index];
    const QString Photo = Dest + "/" + kCopiedPhotos[Index];
    QImageReader Reader(Thumb, "jpeg");
    const QSize Size = Reader.size();
    EXPECT_TRUE(Reader.canRead()) << Thumb.toStdString();
    // Thumbnails keep their proportions, so only the longer side is known without looking at the
    // source: 120 with the default settings.
    EXPECT_EQ(qMax(Size.width(), Size.height()), 120) << Size.width() << "x" << Size.height();
    EXPECT_EQ(FileBytes(Photo), FileBytes(Source));
    EXPECT_TRUE(test::CarriesStampOf(Source, Thumb));
    EXPECT_TRUE(test::CarriesStampOf(Source, Photo));
    // Pages carry no stamp, which fits their being written again on every run.
    EXPECT_FALSE(test::CarriesStampOf(Source, Dest + "/" + PageFileName(Index)));
  }
}

// Each row: the mode of a second run over unchanged sources, and what it makes again.
struct SecondRunCase {
  TPublishMode Mode;
  bool ThumbsRemade;
  bool PhotosRemade;
};

// Takes the fixture's gallery and adds the mode as a parameter, so each row starts from a first
// publish of its own.
class SecondRunTest : public FreshnessTest, public ::testing::WithParamInterface<SecondRunCase> {};

TEST_P(SecondRunTest, MakesOnlyWhatTheModeAndStampsAsk) {
  REQUIRE_STAMPS(Dest);
  Publish(pmPublish);
  const TMarks Before = MarkOutputs(Dest);
  // Thumbnails made at the old width must still count as fresh in pmPublish; only
  // pmOverwriteThumbs makes them again.
  Run.ThumbWidth = 60;  // the settings are no part of freshness
  Publish(GetParam().Mode);
  const QStringList Thumbs = GetParam().ThumbsRemade ? kThumbs : QStringList();
  const QStringList Photos = GetParam().PhotosRemade ? kCopiedPhotos : QStringList();
  EXPECT_EQ(Remade(Before, MarkOutputs(Dest)), Files({kPages, kStyleSheet, Thumbs, Photos}));
  // Remade does not see vanished files, so the equal keys show that the second run removed and
  // added nothing.
  EXPECT_EQ(MarkOutputs(Dest).keys(), Before.keys());
}

// The overwrite modes each replace one kind of image even though its stamp is fresh, and leave the
// other kind alone.
INSTANTIATE_TEST_SUITE_P(Modes, SecondRunTest,
                         ::testing::Values(SecondRunCase{pmPublish, false, false},
                                           SecondRunCase{pmOverwriteThumbs, true, false},
                                           SecondRunCase{pmOverwritePhotos, false, true}));

// Stamps play no part here, as only names are compared: an overwrite mode does not make the other
// kind of image even when it is missing altogether.
TEST_F(FreshnessTest, OverwriteModesOnAnEmptyGalleryMakeOnlyTheirImages) {
  Publish(pmOverwriteThumbs);
  EXPECT_EQ(MarkOutputs(Dest).keys(), Files({kThumbs, kPages, kStyleSheet}));
  // Without this the thumbnails of the first run would still be listed and hide whether the second
  // run made any.
  QDir(Dest + "/thumbs").removeRecursively();
  ASSERT_TRUE(QDir().mkpath(Dest + "/thumbs"));
  Publish(pmOverwritePhotos);
  EXPECT_EQ(MarkOutputs(Dest).keys(), Files({kCopiedPhotos, kPages, kStyleSheet}));
}

// Only the images of source 1 may change, which shows that freshness is decided for each photo and
// not for the gallery as a whole.
TEST_F(FreshnessTest, SourceCopiedAnewIsMadeAgain) {
  REQUIRE_STAMPS(Dest);
  Publish(pmPublish);
  const TMarks Before = MarkOutputs(Dest);
  CopyAnew(1);
  Publish(pmPublish);
  EXPECT_EQ(Remade(Before, MarkOutputs(Dest)),
            Files({kPages, kStyleSheet, {kThumbs[1], kCopiedPhotos[1]}}));
  EXPECT_TRUE(test::CarriesStampOf(Run.Photos[1], Dest + "/" + kThumbs[1]));
}

TEST_F(FreshnessTest, ResizedPhotosAreJpegsFittedIntoThePhotoBox) {
  REQUIRE_STAMPS(Dest);
  Run.ResizePhotos = true;
  Run.PhotoWidth = 100;
  Run.PhotoHeight = 100;
  Publish(pmPublish);
  // Resized photos are always JPEG, so the bitmap becomes images/3.jpeg here instead of
  // images/3.bmp.
  const QStringList Photos = {"images/1.jpeg", "images/2.jpeg", "images/3.jpeg"};
  EXPECT_EQ(MarkOutputs(Dest).keys(), Files({kThumbs, Photos, kPages, kStyleSheet}));
  for (int Index = 0; Index < 3; ++Index) {
    QImageReader Reader(Dest + "/" + Photos[Index], "jpeg");
    const QSize Size = Reader.size();
    EXPECT_EQ(qMax(Size.width(), Size.height()), 100) << Size.width() << "x" << Size.height();
    EXPECT_TRUE(test::CarriesStampOf(Run.Photos[Index], Dest + "/" + Photos[Index]));
  }
}

TEST_F(FreshnessTest, ThumbsThatIsAFileStopsTheFirstThumbnail) {
  // A plain file now stands where the folder should be, so no thumbnail can be created below it.
  // The index page does not need that folder and is written before the failure.
  QDir(Dest + "/thumbs").removeRecursively();
  WriteFileBytes(Dest + "/thumbs", "not a folder");
  Run.PublishMode = pmPublish;
  MakeIndexPage(Run);
  EXPECT_EQ(ErrorMessageOf([&] { test::MakeThumbnail(Run, Run.Photos[0], 0); }),
            "Cannot create file " + Dest + "/thumbs/1.jpeg");
  EXPECT_EQ(FileBytes(Dest + "/thumbs"), "not a folder");
  EXPECT_TRUE(QFileInfo(Dest + "/index.html").isFile());
}

TEST_F(FreshnessTest, FailedImageLeavesTheEarlierOne) {
  Publish(pmPublish);
  const QByteArray Earlier = FileBytes(Dest + "/images/1.jpeg");
  const QString Missing = Temp.path() + "/photos/gone.jpg";
  Run.Photos[0] = Missing;
  // An overwrite mode makes the step go to the source whether or not the earlier image is fresh.
  Run.PublishMode = pmOverwritePhotos;
  EXPECT_EQ(ErrorMessageOf([&] { test::MakePhoto(Run, Missing, 0); }),
            "Cannot open file " + Missing);
  EXPECT_EQ(FileBytes(Dest + "/images/1.jpeg"), Earlier);
}

// Covers three ways of writing an image: a thumbnail, a resized photo and a plain copy.
TEST_F(FreshnessTest, ImageCutShortByAWriteErrorLeavesTheEarlierOne) {
  Publish(pmPublish);
  const TMarks Before = MarkOutputs(Dest);
  const QByteArray Thumb = FileBytes(Dest + "/thumbs/1.jpeg");
  const QByteArray Photo = FileBytes(Dest + "/images/1.jpeg");
  Run.ResizePhotos = true;
  {
    // The images are larger than 100 bytes, so each write starts and then fails partway. The inner
    // block ends the limit before the results are compared.
    test::FileSizeLimit Limit(100);
    Run.PublishMode = pmOverwriteThumbs;
    EXPECT_EQ(ErrorMessageOf([&] { test::MakeThumbnail(Run, Run.Photos[0], 0); }),
              "Cannot create file " + Dest + "/thumbs/1.jpeg");
    Run.PublishMode = pmOverwritePhotos;
    EXPECT_EQ(ErrorMessageOf([&] { test::MakePhoto(Run, Run.Photos[0], 0); }),
              "Cannot create file " + Dest + "/images/1.jpeg");
    Run.ResizePhotos = false;
    EXPECT_EQ(ErrorMessageOf([&] { test::MakePhoto(Run, Run.Photos[0], 0); }),
              "Cannot create file " + Dest + "/images/1.jpeg");
  }
  EXPECT_EQ(FileBytes(Dest + "/thumbs/1.jpeg"), Thumb);
  EXPECT_EQ(FileBytes(Dest + "/images/1.jpeg"), Photo);
  // Equal marks say more than equal bytes: the earlier files were not even replaced by identical
  // ones, and no partial file was left in the listed folders.
  EXPECT_EQ(MarkOutputs(Dest), Before);
}

// The relation runs one way: stamping Target from Source puts nothing on Source, so the reversed
// question is answered with no.
TEST(SourceStamp, ImageStampedFromTheSourceIsFreshForItAlone) {
  QTemporaryDir Temp;
  const QString Source = Temp.path() + "/source";
  const QString Target = Temp.path() + "/target";
  WriteFileBytes(Source, "source");
  WriteFileBytes(Target, "target");
  REQUIRE_STAMPS(Temp.path());
  EXPECT_FALSE(IsStampedFrom(Source, Target));  // no stamp yet
  // Taken before stamping, since a stamp must change neither the modification time nor the
  // contents of the image.
  const QDateTime Modified = QFileInfo(Target).lastModified();
  test::StampAsMadeFrom(Source, Target);
  EXPECT_TRUE(IsStampedFrom(Source, Target));
  EXPECT_FALSE(IsStampedFrom(Target, Source));
  EXPECT_EQ(QFileInfo(Target).lastModified(), Modified);
  EXPECT_EQ(FileBytes(Target), "target");
}

// Stamping reports no error in these cases; the image just stays stale and would be made again by
// the next run.
TEST(SourceStamp, MissingFilesAndRefusedStampsCountAsStale) {
  QTemporaryDir Temp;
  const QString Source = Temp.path() + "/source";
  const QString Fifo = Temp.path() + "/fifo";  // takes no user attributes
  const QString Missing = Temp.path() + "/missing";
  WriteFileBytes(Source, "source");
  ASSERT_EQ(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
  test::StampAsMadeFrom(Source, Fifo);
  test::StampAsMadeFrom(Missing, Source);
  test::StampAsMadeFrom(Source, Missing);
  EXPECT_FALSE(IsStampedFrom(Source, Fifo));
  EXPECT_FALSE(IsStampedFrom(Missing, Source));
  EXPECT_FALSE(IsStampedFrom(Source, Missing));
  // Stamping a missing target must not create it.
  EXPECT_FALSE(QFileInfo::exists(Missing));
}

}  // namespace
}  // namespace larkspan
