// What a run writes into the gallery never reaches a file that is not the gallery's own: links
// planted in the gallery are replaced, photos that are gallery files are read before anything
// overwrites them (or the run is refused), and the stamp always describes what was read.
// Each case runs both ways a gallery is made: one step after another, and on workers.

#include "ErrorMessage.h"
#include "PublishTestHelpers.h"
#include "QtPrinters.h"
#include "Requirement.h"
#include "RunHelpers.h"
#include "StampHelpers.h"
#include "TestFiles.h"
#include "imaging/ImageMaker.h"
#include "publish/GalleryImages.h"
#include "publish/GalleryPages.h"
#include "publish/PhotosInGallery.h"
#include "publish/PublishRun.h"
#include "publish/SourceStamp.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace larkspan {
namespace {

using test::ErrorMessageOf;

using test::kFixtures;

// The steps of a run one after another, after the checks PublishGallery makes.
void PublishOneAtATime(runtest::RecordingHost& Host, TPublishMode Mode) {
  const TPublishOptions Run = runtest::OptionsIn(Host, Mode);
  if (!CheckDestination(Host, Run)) return;
  if (const QString Clash = PhotoOverwrittenByRun(Run); !Clash.isEmpty()) {
    Host.MsgDialog(Clash, mtInformation);
    return;
  }
  MakeIndexPage(Run);
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    const QString Source = Run.Photos[Index];
    test::MakeThumbnail(Run, Source, Index);
    test::MakePhoto(Run, Source, Index);
    MakePhotoPage(Run, Index);
  }
}

struct TRoute {
  const char* Name;
  std::function<void(runtest::RecordingHost&, TPublishMode)> Publish;
};

const TRoute kRoutes[] = {
    {"OneAtATime",
     [](runtest::RecordingHost& Host, TPublishMode Mode) { PublishOneAtATime(Host, Mode); }},
    {"OnWorkers",
     [](runtest::RecordingHost& Host, TPublishMode Mode) {
       Host.options.Jobs = 2;
       runtest::Publish(Host, Mode);
     }},
};

struct TWriteCase {
  TRoute Route;
  bool Resize;
};

void PrintTo(const TWriteCase& Case, std::ostream* Out) {
  *Out << Case.Route.Name << (Case.Resize ? ", resized" : ", copied");
}

std::string CaseName(const testing::TestParamInfo<TWriteCase>& Info) {
  return std::string(Info.param.Route.Name) + (Info.param.Resize ? "Resized" : "Copied");
}

class GalleryWritesTest : public testing::TestWithParam<TWriteCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Host.options.ProgramFolder =
        test::MakeSchemesFolder(Temp.path() + "/program", {{"Daylight.css", "b {}\n"}});
    Host.options.SchemeName = QStringLiteral("Daylight.css");
    Host.options.DestFolder = Temp.path() + "/gallery";
    Host.options.ResizePhotos = GetParam().Resize;
    Host.options.PhotoWidth = 400;
    Host.options.PhotoHeight = 300;
    test::MakeGalleryFolders(Host.options.DestFolder);
    ASSERT_TRUE(QDir().mkpath(Temp.path() + "/photos"));
    ASSERT_TRUE(QDir().mkpath(Temp.path() + "/outside"));
    // Every case checks what the stamps say.
    LARKSPAN_REQUIRE(test::UserAttributesWorkIn(Temp.path()),
                     "no user extended attributes in the temporary folder");
  }
  void TearDown() override { SetSourceReadHook({}); }

  // A copy of a fixture photo the test may change; a failed copy stops the test.
  QString Copy(const QString& Fixture, const QString& Path) {
    if (!QFile::copy(kFixtures + "/photos/" + Fixture, Path) ||
        !QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner))
      throw std::runtime_error("cannot copy " + Fixture.toStdString());
    return Path;
  }
  QString Gallery(const QString& Name) const { return Host.options.DestFolder + u'/' + Name; }
  static QString PhotoName(int Index) { return QStringLiteral("images/%1.jpeg").arg(Index + 1); }
  static QString ThumbName(int Index) { return QStringLiteral("thumbs/%1.jpeg").arg(Index + 1); }
  QString Outside(const QString& Name) const { return Temp.path() + "/outside/" + Name; }
  void Publish(TPublishMode Mode = pmPublish) {
    Host.ClearRecord();
    Error = ErrorMessageOf([&] { GetParam().Route.Publish(Host, Mode); }, QString());
  }

  QTemporaryDir Temp;
  runtest::RecordingHost Host;
  QString Error;
};

// Links put where the run writes, to files that are not the gallery's: each is replaced by the
// gallery file, and what it pointed to stays as it was.
TEST_P(GalleryWritesTest, LinksInTheGalleryAreReplacedNeverFollowed) {
  Host.options.Photos = {Copy("Aqua.jpg", Temp.path() + "/photos/a.jpg"),
                         Copy("FreshFlower.jpg", Temp.path() + "/photos/b.jpg")};
  Publish();
  ASSERT_EQ(Error, "");
  const QMap<QString, QByteArray> Made = runtest::FolderContents(Host.options.DestFolder);

  // A fresh thumbnail, stamped, moved out and linked back: a link never counts as fresh.
  ASSERT_TRUE(QFile::rename(Gallery("thumbs/1.jpeg"), Outside("fresh.jpeg")));
  ASSERT_TRUE(test::CarriesStampOf(Host.options.Photos[0], Outside("fresh.jpeg")));
  test::WriteFileBytes(Outside("fresh.jpeg"), "stamped, but not the thumbnail");
  test::StampAsMadeFrom(Host.options.Photos[0], Outside("fresh.jpeg"));
  const struct {
    const char* Name;
    QString Target;
  } Links[] = {
      {"thumbs/1.jpeg", Outside("fresh.jpeg")},
      {"thumbs/2.jpeg", Outside("victim-thumb")},
      {"images/1.jpeg", Outside("victim-photo")},
      {"images/2.jpeg", Host.options.Photos[1]},  // a link to the source is replaced, not refused
      {"1.html", Outside("victim-page")},
      {"index.html", Outside("victim-index")},
      {"Daylight.css", Outside("victim-style")},
  };
  QMap<QString, QByteArray> Before;
  for (const auto& Link : Links) {
    if (!QFileInfo::exists(Link.Target)) test::WriteFileBytes(Link.Target, "the user's own\n");
    Before[Link.Target] = test::FileBytes(Link.Target);
    QFile::remove(Gallery(Link.Name));
    ASSERT_TRUE(QFile::link(Link.Target, Gallery(Link.Name))) << Link.Name;
  }
  Publish();
  EXPECT_EQ(Error, "");
  for (const auto& Link : Links) {
    EXPECT_FALSE(QFileInfo(Gallery(Link.Name)).isSymLink()) << Link.Name;
    EXPECT_EQ(test::FileBytes(Link.Target), Before[Link.Target]) << Link.Name;
  }
  EXPECT_TRUE(runtest::FolderContents(Host.options.DestFolder) == Made);
  for (int Index = 0; Index < 2; ++Index) {
    for (const QString& Image : {ThumbName(Index), PhotoName(Index)}) {
      EXPECT_TRUE(test::CarriesStampOf(Host.options.Photos[Index], Gallery(Image)))
          << Image.toStdString();
    }
  }
}

// Photo 2 replaced by another picture (renamed over it) right after the run has read it: what
// each of its images shows and the stamp it carries belong to one and the same file, so a
// later run makes it again from the new picture if it is not made of it already.
TEST_P(GalleryWritesTest, APhotoReplacedWhileReadIsStampedForWhatWasRead) {
  Host.options.Photos = {Copy("Aqua.jpg", Temp.path() + "/photos/a.jpg"),
                         Copy("FreshFlower.jpg", Temp.path() + "/photos/b.jpg")};
  const QString Photo = Host.options.Photos[1];
  const QString Replacement = Copy("GreenMeadow.jpg", Temp.path() + "/photos/new.jpg");
  QByteArray Created;
  QByteArray NewCreated;
  ASSERT_TRUE(test::ReadCreationTime(Photo, Created));
  // File times move in clock ticks: the replacement must carry a creation time of its own.
  for (int Try = 0; Try < 500; ++Try) {
    ASSERT_TRUE(test::ReadCreationTime(Replacement, NewCreated));
    if (NewCreated != Created) break;
    QThread::msleep(2);
    QFile::remove(Replacement);
    Copy("GreenMeadow.jpg", Replacement);
  }
  ASSERT_NE(NewCreated, Created);
  const QString Thumb = Gallery("thumbs/2.jpeg");
  const QString Image = Gallery("images/2.jpeg");
  const QByteArray NewThumb = ResizedJpegData(Replacement, 120, 120, 70);
  const QByteArray NewImage =
      GetParam().Resize ? ResizedJpegData(Replacement, 400, 300, 80) : test::FileBytes(Replacement);

  std::mutex Lock;
  bool Replaced = false;
  SetSourceReadHook([&](const QString& Source) {
    const std::lock_guard<std::mutex> Guard(Lock);
    if (Source != Photo || Replaced) return;
    Replaced = true;
    ASSERT_EQ(
        ::rename(QFile::encodeName(Replacement).constData(), QFile::encodeName(Photo).constData()),
        0);
  });
  Publish();
  ASSERT_EQ(Error, "");
  ASSERT_TRUE(Replaced);
  SetSourceReadHook({});
  // A stamp saying "made from the new picture" on an image of the old one is never put.
  for (const auto& [Path, New] : {std::pair{Thumb, NewThumb}, std::pair{Image, NewImage}}) {
    if (test::CarriesStampOf(Photo, Path)) {
      EXPECT_TRUE(test::FileBytes(Path) == New) << Path.toStdString();
    }
  }
  Publish();
  ASSERT_EQ(Error, "");
  EXPECT_TRUE(test::FileBytes(Thumb) == NewThumb);
  EXPECT_TRUE(test::FileBytes(Image) == NewImage);
  EXPECT_TRUE(test::CarriesStampOf(Photo, Thumb));
  EXPECT_TRUE(test::CarriesStampOf(Photo, Image));
}

INSTANTIATE_TEST_SUITE_P(Routes, GalleryWritesTest,
                         testing::Values(TWriteCase{kRoutes[0], false},
                                         TWriteCase{kRoutes[0], true},
                                         TWriteCase{kRoutes[1], false},
                                         TWriteCase{kRoutes[1], true}),
                         CaseName);

// Photos listed from the gallery's own images folder, or hard links of its files.
struct TInsideCase {
  const char* Name;
  QStringList Photos;  // gallery paths, or "outside" for a hard link of the gallery file after it
  bool Resize;
  const char* Photo;  // the photo and the gallery file the refusal names; null: the run goes on
  const char* File;
};

void PrintTo(const TInsideCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class PhotosInTheGalleryTest : public testing::TestWithParam<TInsideCase> {};

TEST_P(PhotosInTheGalleryTest, NoPhotoIsOverwrittenBeforeItIsRead) {
  const TInsideCase& Case = GetParam();
  for (const TRoute& Route : kRoutes) {
    SCOPED_TRACE(Route.Name);
    QTemporaryDir Temp;
    runtest::RecordingHost Host;
    Host.options.ProgramFolder =
        test::MakeSchemesFolder(Temp.path() + "/program", {{"Daylight.css", "b {}\n"}});
    Host.options.SchemeName = QStringLiteral("Daylight.css");
    Host.options.DestFolder = Temp.path() + "/g";
    Host.options.ResizePhotos = Case.Resize;
    test::MakeGalleryFolders(Host.options.DestFolder);
    const QString A = Host.options.DestFolder + "/images/1.jpeg";
    const QString B = Host.options.DestFolder + "/images/2.jpeg";
    ASSERT_TRUE(QFile::copy(kFixtures + "/photos/Aqua.jpg", A));
    ASSERT_TRUE(QFile::copy(kFixtures + "/photos/FreshFlower.jpg", B));
    // A picture: its hard link, listed as a photo, passes the header check.
    test::WriteFileBytes(Host.options.DestFolder + "/thumbs/1.jpeg",
                         test::FileBytes(kFixtures + "/jpeg-variants/one-pixel.jpg"));
    ASSERT_EQ(::link(QFile::encodeName(Host.options.DestFolder + "/thumbs/1.jpeg").constData(),
                     QFile::encodeName(Temp.path() + "/thumb-link.jpg").constData()),
              0);
    for (const QString& Photo : Case.Photos)
      Host.options.Photos << (Photo.startsWith(u'/') ? Temp.path() + Photo
                                                     : Host.options.DestFolder + u'/' + Photo);
    const QMap<QString, QByteArray> Before = runtest::FolderContents(Host.options.DestFolder);

    Host.ClearRecord();
    const QString Error = ErrorMessageOf([&] { Route.Publish(Host, pmPublish); }, QString());
    EXPECT_EQ(Error, "");
    if (Case.Photo != nullptr) {
      EXPECT_EQ(
          Host.EventsStartingWith("info: "),
          QStringList("info: The photo " + Temp.path() + Case.Photo + " is also the gallery file " +
                      Temp.path() + Case.File + ", which this run would overwrite."));
      EXPECT_TRUE(runtest::FolderContents(Host.options.DestFolder) == Before)
          << "something was written";
      continue;
    }
    EXPECT_EQ(Host.EventsStartingWith("info: "), QStringList());
    // Each photo is its own gallery copy: left in place, and its thumbnail made of it.
    EXPECT_EQ(test::FileBytes(A), test::FileBytes(kFixtures + "/photos/Aqua.jpg"));
    EXPECT_EQ(test::FileBytes(B), test::FileBytes(kFixtures + "/photos/FreshFlower.jpg"));
    EXPECT_TRUE(test::FileBytes(Host.options.DestFolder + "/thumbs/1.jpeg") ==
                ResizedJpegData(Host.options.Photos[0], 120, 120, 70));
    EXPECT_TRUE(QFileInfo::exists(Host.options.DestFolder + "/2.html"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PhotosInTheGalleryTest,
    testing::Values(
        TInsideCase{"a,b copied", {"images/1.jpeg", "images/2.jpeg"}, false, nullptr, nullptr},
        TInsideCase{"b,a copied",
                    {"images/2.jpeg", "images/1.jpeg"},
                    false,
                    "/g/images/2.jpeg",
                    "/g/images/2.jpeg"},
        TInsideCase{"a,b resized",
                    {"images/1.jpeg", "images/2.jpeg"},
                    true,
                    "/g/images/1.jpeg",
                    "/g/images/1.jpeg"},
        TInsideCase{"b,a resized",
                    {"images/2.jpeg", "images/1.jpeg"},
                    true,
                    "/g/images/2.jpeg",
                    "/g/images/2.jpeg"},
        TInsideCase{"a hard link of a thumbnail",
                    {"images/1.jpeg", "/thumb-link.jpg"},
                    false,
                    "/thumb-link.jpg",
                    "/g/thumbs/1.jpeg"}));

}  // namespace
}  // namespace larkspan
