// Photos copied unchanged (Resize off) lose where they were taken when the run is asked to, and
// keep every other byte of their image data and metadata; whether a copy lost it is part of its
// freshness. The tagged photos are made here; exiftool, an independent reader, checks the copies.

#include "LocationHelpers.h"
#include "PublishTestHelpers.h"
#include "RunHelpers.h"
#include "StampHelpers.h"
#include "UnknownMakerNote.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "TestFiles.h"
#include "imaging/LocationData.h"
#include "publish/SourceStamp.h"
#include "support/FileLib.h"

namespace larkspan {
namespace {

using runtest::Publish;
using runtest::RecordingHost;
using test::FileBytes;
using test::pkJpeg;
using test::pkPng;
using test::pkWebp;
using test::TPhotoKind;

// The inode of the file at Path: a file made again gets a new one.
quint64 InodeOf(const QString& Path) {
  struct stat Info {};
  return lstat(QFile::encodeName(Path).constData(), &Info) == 0 ? Info.st_ino : 0;
}

QImage Pixels(const QString& Path) {
  return QImage(Path).convertToFormat(QImage::Format_ARGB32);
}

class LocationPrivacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir_.isValid());
    Dest_ = Dir_.filePath("gallery");
    Host_.options.DestFolder = Dest_;
    Host_.options.ResizePhotos = false;
  }

  // A photo in the test's folder, tagged with a location when Located.
  QString MakePhoto(const QString& Name, TPhotoKind Kind, bool Located) {
    const QString Path = Dir_.filePath(Name + test::KindExtension(Kind));
    test::MakeTaggedPhoto(Path, Kind, Located);
    return Path;
  }

  // Thumbnails that are fresh already, so that a run makes only the photos: what a PNG or WebP
  // thumbnail takes is no part of these tests.
  void StandInThumbnails() {
    test::MakeGalleryFolders(Dest_);
    for (int Index = 0; Index < Host_.options.PhotoCount(); ++Index) {
      const QString Thumb = Dest_ + "/thumbs/" + QString::number(Index + 1) + ".jpeg";
      if (QFile::exists(Thumb)) continue;
      test::WriteFileBytes(Thumb, "stands in");
      test::StampAsMadeFrom(Host_.options.Photos[Index], Thumb);
    }
  }

  // Publishes with the option as given; the run's count of copies that tell their location.
  QStringList PublishWith(bool StripLocation, TPublishMode Mode = pmPublish) {
    StandInThumbnails();
    Host_.options.StripLocation = StripLocation;
    Host_.ClearRecord();
    EXPECT_EQ(Publish(Host_, Mode), prPublished) << Host_.events.join('\n').toStdString();
    return Host_.EventsStartingWith("located copies:");
  }

  QString Copy(const QString& Name) const { return Dest_ + "/images/" + Name; }

  QTemporaryDir Dir_;
  QString Dest_;
  RecordingHost Host_;
};

struct TKindCase {
  const char* Name;
  TPhotoKind Kind;
  const char* Copy;
};

void PrintTo(const TKindCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class CopiedKinds : public LocationPrivacyTest, public ::testing::WithParamInterface<TKindCase> {};

// The option flips a copy both ways: stripped when asked, the user's own bytes again when not,
// each made again only when the option changed.
TEST_P(CopiedKinds, OnlyTheLocationGoesAndTheChoiceIsPartOfFreshness) {
  const TKindCase& Case = GetParam();
  const QString Source = MakePhoto("photo", Case.Kind, true);
  const QByteArray SourceBytes = FileBytes(Source);
  Host_.options.Photos = {Source};
  const QString Target = Copy(Case.Copy);

  EXPECT_EQ(PublishWith(true), QStringList());
  const QByteArray Stripped = FileBytes(Target);
  EXPECT_FALSE(CarriesLocation(Stripped, Target));
  EXPECT_FALSE(test::ExiftoolFindsLocation(Target));
  EXPECT_EQ(test::TagsBesidesLocation(Target), test::TagsBesidesLocation(Source));
  EXPECT_EQ(Pixels(Target), Pixels(Source));
  EXPECT_FALSE(Pixels(Target).isNull());
  EXPECT_TRUE(test::CarriesStampOf(Source, Target));
  EXPECT_TRUE(LocationRemovedFrom(Target));
  EXPECT_EQ(FileBytes(Source), SourceBytes);

  const quint64 StrippedInode = InodeOf(Target);
  EXPECT_EQ(PublishWith(true), QStringList());
  EXPECT_EQ(InodeOf(Target), StrippedInode) << "a stripped copy stays fresh while asked";

  EXPECT_EQ(PublishWith(false), QStringList({"located copies: 1"}));
  EXPECT_EQ(FileBytes(Target), SourceBytes);
  EXPECT_FALSE(LocationRemovedFrom(Target));
  EXPECT_TRUE(test::CarriesStampOf(Source, Target));

  const quint64 KeptInode = InodeOf(Target);
  EXPECT_EQ(PublishWith(false), QStringList({"located copies: 1"}))
      << "a fresh copy counts as one made in the run";
  EXPECT_EQ(InodeOf(Target), KeptInode);

  EXPECT_EQ(PublishWith(true), QStringList());
  EXPECT_NE(InodeOf(Target), KeptInode) << "a copy with its location is stale when asked";
  EXPECT_EQ(FileBytes(Target), Stripped);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CopiedKinds,
                         ::testing::Values(TKindCase{"Jpeg", pkJpeg, "1.jpeg"},
                                           TKindCase{"Png", pkPng, "1.png"},
                                           TKindCase{"Webp", pkWebp, "1.webp"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Copies made before there was a choice carry no record: they count as keeping their location,
// in the closing count too.
TEST_F(LocationPrivacyTest, AnOldGalleryCopyCountsAsKeepingItsLocation) {
  const QString Source = MakePhoto("photo", pkJpeg, true);
  Host_.options.Photos = {Source};
  test::MakeGalleryFolders(Dest_);
  const QString Target = Copy("1.jpeg");
  CopyFileData(Source, Target);
  test::StampAsMadeFrom(Source, Target);
  const quint64 Old = InodeOf(Target);
  EXPECT_EQ(PublishWith(false), QStringList({"located copies: 1"}));
  EXPECT_EQ(InodeOf(Target), Old);
  PublishWith(true);
  EXPECT_NE(InodeOf(Target), Old);
  EXPECT_FALSE(test::ExiftoolFindsLocation(Target));
}

// Without the option, a copy is the user's file byte for byte, and the run counts those that
// tell where they were taken; files without location and bitmaps are copied as they are.
TEST_F(LocationPrivacyTest, CopiesWithALocationAreCountedAndKeptAsTheyAre) {
  const QStringList Photos = {MakePhoto("a", pkJpeg, true), MakePhoto("b", pkPng, false),
                              MakePhoto("c", pkWebp, true), MakePhoto("d", pkJpeg, true),
                              QStringLiteral(LARKSPAN_FIXTURES_DIR "/bitmaps/rgb24.bmp")};
  Host_.options.Photos = Photos;
  EXPECT_EQ(PublishWith(false), QStringList({"located copies: 3"}));
  const QStringList Copies = {"1.jpeg", "2.png", "3.webp", "4.jpeg", "5.bmp"};
  for (int I = 0; I < Photos.size(); ++I)
    EXPECT_EQ(FileBytes(Copy(Copies[I])), FileBytes(Photos[I])) << Copies[I].toStdString();
  // Stripping leaves the bitmap and the photo without location byte for byte as well.
  EXPECT_EQ(PublishWith(true), QStringList());
  EXPECT_EQ(FileBytes(Copy("2.png")), FileBytes(Photos[1]));
  EXPECT_EQ(FileBytes(Copy("5.bmp")), FileBytes(Photos[4]));
  for (const char* Name : {"1.jpeg", "3.webp", "4.jpeg"})
    EXPECT_FALSE(test::ExiftoolFindsLocation(Copy(Name))) << Name;
}

// Before anything is written, after the unreadable photos and before the folder question, the
// host hears how many copies would tell where their photos were taken; its answer decides them.
TEST_F(LocationPrivacyTest, TheHostDecidesLocatedCopiesBeforeAnythingIsWritten) {
  const QStringList Photos = {MakePhoto("a", pkJpeg, true), MakePhoto("b", pkPng, false),
                              MakePhoto("c", pkJpeg, true), Dir_.filePath("gone.jpg")};
  const QString Ahead = "located ahead: " + Dest_ + ": 2";
  const struct {
    TLocationChoice Choice;
    TPublishResult Result;
    bool Stripped;
  } Cases[] = {
      {lcKeep, prPublished, false},
      {lcRemove, prPublished, true},
      {lcCancel, prRefused, false},
  };
  for (const auto& Case : Cases) {
    QDir(Dest_).removeRecursively();
    Host_.options.Photos = Photos;
    Host_.options.SkipUnreadable = true;
    Host_.locationChoice = Case.Choice;
    Host_.ClearRecord();
    EXPECT_EQ(Publish(Host_, pmPublish), Case.Result);
    const QString Create =
        QStringLiteral("confirm: The destination folder %1 does not exist. Create?").arg(Dest_);
    EXPECT_EQ(Host_.events.mid(Host_.events.indexOf("skip: true"), 3),
              Case.Result == prRefused ? QStringList({"skip: true", Ahead})
                                       : QStringList({"skip: true", Ahead, Create}));
    if (Case.Result == prRefused) {
      EXPECT_FALSE(QFileInfo::exists(Dest_));
      continue;
    }
    EXPECT_EQ(CarriesLocation(FileBytes(Copy("1.jpeg")), Copy("1.jpeg")), !Case.Stripped);
    EXPECT_EQ(LocationRemovedFrom(Copy("3.jpeg")), Case.Stripped);
    EXPECT_EQ(Host_.EventsStartingWith("located copies:"),
              Case.Stripped ? QStringList() : QStringList({"located copies: 2"}));
  }
  // A run that makes no copies, or removes locations anyway, asks nothing.
  Host_.options.Photos = Photos.mid(0, 3);
  for (const bool Strip : {false, true}) {
    PublishWith(Strip, Strip ? pmPublish : pmOverwriteThumbs);
    EXPECT_EQ(Host_.EventsStartingWith("located ahead:"), QStringList());
  }
}

// Resized photos and thumbnails carry no metadata: nothing is counted or stripped there.
TEST_F(LocationPrivacyTest, ResizedPhotosAreNeitherCountedNorStripped) {
  Host_.options.Photos = {MakePhoto("a", pkJpeg, true)};
  Host_.options.ResizePhotos = true;
  EXPECT_EQ(PublishWith(false), QStringList());
  EXPECT_FALSE(test::ExiftoolFindsLocation(Copy("1.jpeg")));
  const quint64 Made = InodeOf(Copy("1.jpeg"));
  EXPECT_EQ(PublishWith(true), QStringList());
  EXPECT_EQ(InodeOf(Copy("1.jpeg")), Made) << "the choice is no part of a resized photo";
}

// A maker note Exiv2 cannot parse is never rewritten: the run stops on the photo with the
// message, and the earlier copy, the source and the folder stay as they were.
TEST_F(LocationPrivacyTest, AnUnknownMakerNoteStopsTheRunAndLosesNothing) {
  const QString Source = MakePhoto("photo", pkJpeg, true);
  test::WriteFileBytes(Source, test::WithUnknownMakerNote(FileBytes(Source)));
  const QByteArray SourceBytes = FileBytes(Source);
  Host_.options.Photos = {Source};
  EXPECT_EQ(PublishWith(false), QStringList({"located copies: 1"}));
  const QByteArray Earlier = FileBytes(Copy("1.jpeg"));
  for (const int Jobs : {1, 2}) {
    Host_.options.Jobs = Jobs;
    for (const TPublishMode Mode : {pmPublish, pmOverwritePhotos}) {
      Host_.options.StripLocation = true;
      try {
        Publish(Host_, Mode);
        ADD_FAILURE() << "no error";
      } catch (const Error& Failure) {
        EXPECT_EQ(Failure.message(),
                  "The location of the photo " + Source + " cannot be removed safely.");
        EXPECT_EQ(Failure.photo(), Source);
      }
      EXPECT_EQ(FileBytes(Copy("1.jpeg")), Earlier);
      EXPECT_EQ(FileBytes(Source), SourceBytes);
      EXPECT_EQ(test::FolderNames(Dest_ + "/images"), QStringList({"1.jpeg"}));
    }
  }
}

// An AVIF file cannot be edited without rewriting its container: one that tells where it was
// taken, in Exif or XMP, is refused rather than published with it; one that does not is copied
// as it is. Without the option it is copied as it is, and counted when it tells.
TEST_F(LocationPrivacyTest, AnAvifCopyIsKeptOnlyWhenItTellsNoLocation) {
  const struct {
    const char* Name;
    QStringList Tags;
    bool Located;
  } Cases[] = {
      {"exif.avif", {"-GPSLatitude=48.8583", "-GPSLatitudeRef=N"}, true},
      {"xmp.avif", {"-XMP-exif:GPSLatitude=48.8583 N"}, true},
      {"plain.avif", {"-Artist=Someone"}, false},
  };
  const QString Png = Dir_.filePath("base.png");
  test::RunTool("convert", {QStringLiteral(LARKSPAN_FIXTURES_DIR "/jpeg-variants/gray.jpg"),
                            "-resize", "64x48", "-depth", "8", "PNG24:" + Png});
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Avif = Dir_.filePath(QString::fromUtf8(Case.Name));
    test::RunTool("heif-enc", {"-A", "-o", Avif, Png});
    test::RunTool("exiftool",
                  QStringList{"-q", "-overwrite_original"} + Case.Tags + QStringList{Avif});
    ASSERT_EQ(test::ExiftoolFindsLocation(Avif), Case.Located);
    QDir(Dest_).removeRecursively();
    Host_.options.Photos = {Avif};
    Host_.options.StripLocation = true;
    Host_.ClearRecord();
    if (Case.Located) {
      try {
        Publish(Host_, pmOverwritePhotos);
        ADD_FAILURE() << "no error";
      } catch (const Error& Failure) {
        EXPECT_EQ(Failure.message(),
                  "The location of the photo " + Avif + " cannot be removed safely.");
      }
      EXPECT_EQ(test::FolderNames(Dest_ + "/images"), QStringList());
    } else {
      EXPECT_EQ(Publish(Host_, pmOverwritePhotos), prPublished);
      EXPECT_EQ(FileBytes(Copy("1.avif")), FileBytes(Avif));
    }
    Host_.options.StripLocation = false;
    Host_.ClearRecord();
    EXPECT_EQ(Publish(Host_, pmOverwritePhotos), prPublished);
    EXPECT_EQ(FileBytes(Copy("1.avif")), FileBytes(Avif));
    EXPECT_EQ(Host_.EventsStartingWith("located copies:"),
              Case.Located ? QStringList({"located copies: 1"}) : QStringList());
  }
}

// A photo that is its own gallery copy would have to be rewritten to lose its location: the
// run refuses, as for any photo it would overwrite.
// A camera's XMP that repeats properties cannot be parsed, yet tells no location: with the
// option on, such photos are copied as they are and the run goes on.
TEST_F(LocationPrivacyTest, APhotoWithoutALocationNeverStopsTheRun) {
  const QString Fixtures = QStringLiteral(LARKSPAN_FIXTURES_DIR "/photos/");
  Host_.options.Photos = {Fixtures + "Elephants_3840x2160.jpg",
                          Fixtures + "Elephants_5640x3172.jpg"};
  EXPECT_EQ(PublishWith(true), QStringList());
  for (int Index = 0; Index < 2; ++Index) {
    const QString Target = Copy(QString::number(Index + 1) + ".jpeg");
    EXPECT_EQ(FileBytes(Target), FileBytes(Host_.options.Photos[Index])) << Index;
    EXPECT_TRUE(LocationRemovedFrom(Target)) << Index;
  }
}

TEST_F(LocationPrivacyTest, AnOwnGalleryCopyIsNotRewritten) {
  test::MakeGalleryFolders(Dest_);
  const QString Own = Copy("1.jpeg");
  test::MakeTaggedPhoto(Own, pkJpeg, true);
  const QByteArray Bytes = FileBytes(Own);
  Host_.options.Photos = {Own};
  EXPECT_EQ(PublishWith(false), QStringList({"located copies: 1"}));
  EXPECT_EQ(FileBytes(Own), Bytes);
  Host_.options.StripLocation = true;
  Host_.ClearRecord();
  EXPECT_EQ(Publish(Host_, pmPublish), prRefused);
  EXPECT_EQ(Host_.EventsStartingWith("info:"),
            QStringList({"info: The photo " + Own + " is also the gallery file " + Own +
                         ", which this run would overwrite."}));
  EXPECT_EQ(FileBytes(Own), Bytes);
}

}  // namespace
}  // namespace larkspan
