// Which version of a photo each gallery image was made from. Photos unpacked from an archive
// (or made in one go) share one birth time, one modification time and often one size, so an
// image counts as fresh only when its source is the very file, unchanged, that it was made
// from.

#include "publish/SourceStamp.h"

#include "PublishTestHelpers.h"
#include "RunHelpers.h"
#include "StampHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <map>

#include "QtPrinters.h"
#include "TestFiles.h"

namespace larkspan {
namespace {

// What unpacking an archive restores: whole seconds of the archived modification time.
constexpr timespec kUnpackedTime = {1700000000, 0};
// Every test photo is padded to this size, so that the size tells none of them apart.
constexpr int kPhotoSize = 2000;

// The red level of the photo numbered N (1 to 8): distinct enough to survive JPEG.
int RedOf(int N) {
  return N * 30;
}

// A 64 x 48 JPEG of one colour, padded by a comment segment to Size bytes.
QByteArray PlainJpeg(int Red, int Size = kPhotoSize) {
  QImage Picture(64, 48, QImage::Format_RGB32);
  Picture.fill(QColor(Red, 0, 0));
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  if (!Picture.save(&Buffer, "JPEG", 90)) qFatal("cannot encode a JPEG");
  const QByteArray Jpeg = Buffer.data();
  const int Padding = Size - static_cast<int>(Jpeg.size()) - 4;
  if (Padding < 0 || Padding > 0xfffd) qFatal("a test JPEG of %d bytes", int(Jpeg.size()));
  QByteArray Comment("\xff\xfe", 2);
  Comment += char((Padding + 2) >> 8);
  Comment += char((Padding + 2) & 0xff);
  Comment += QByteArray(Padding, ' ');
  // After the JFIF segment, which comes first.
  qsizetype At = 2;
  if (Jpeg.mid(2, 2) == "\xff\xe0") At = 4 + (uchar(Jpeg[4]) << 8 | uchar(Jpeg[5]));
  return Jpeg.left(At) + Comment + Jpeg.mid(At);
}

void SetModified(const QString& Path, const timespec& Time) {
  const timespec Times[2] = {Time, Time};
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), Times, 0), 0);
}

// Writes Data over the file at Path in place: the same inode, its birth time kept.
void RewriteInPlace(const QString& Path, const QByteArray& Data) {
  QFile File(Path);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(File.write(Data), Data.size());
}

// Makes the files as unpacking an archive does: written together (again until they share one
// creation time: files made within one clock tick of the file system share it), then given
// one modification time.
void MakeAsUnpacked(const std::map<QString, QByteArray>& Files) {
  for (int Try = 0; Try < 100; ++Try) {
    for (const auto& [Path, Data] : Files) {
      QFile::remove(Path);
      test::WriteFileBytes(Path, Data);
    }
    for (const auto& Entry : Files) SetModified(Entry.first, kUnpackedTime);
    QSet<QByteArray> Times;
    for (const auto& Entry : Files) {
      QByteArray Created;
      ASSERT_TRUE(test::ReadCreationTime(Entry.first, Created));
      Times.insert(Created);
    }
    if (Times.size() == 1) return;
  }
  FAIL() << "the files never shared a creation time";
}

// The red level in the middle of the picture at Path, or -1 when it cannot be read.
int RedInMiddle(const QString& Path) {
  const QImage Picture(Path);
  if (Picture.isNull()) return -1;
  return qRed(Picture.pixel(Picture.width() / 2, Picture.height() / 2));
}

// A file's inode and modification time: an image made again is a new file.
QByteArray MarkOf(const QString& Path) {
  struct stat Info {};
  if (stat(QFile::encodeName(Path).constData(), &Info) != 0) return "missing";
  return QByteArray::number(qulonglong(Info.st_ino)) + ':' +
         QByteArray::number(qlonglong(Info.st_mtim.tv_sec)) + '.' +
         QByteArray::number(qlonglong(Info.st_mtim.tv_nsec));
}

class SourceIdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Album = Temp.path() + "/album";
    ASSERT_TRUE(QDir().mkpath(Album));
    Host.options.ProgramFolder =
        test::MakeSchemesFolder(Temp.path() + "/program", {{"Daylight.css", "b {}\n"}});
    Host.options.SchemeName = QStringLiteral("Daylight.css");
    Host.options.DestFolder = Temp.path() + "/gallery";
    Host.options.Jobs = 2;
  }

  QString Photo(const QString& Name) const { return Album + u'/' + Name; }
  QString Gallery(const QString& Name) const { return Host.options.DestFolder + u'/' + Name; }
  QString PhotoName(int Number) const {
    return QStringLiteral("images/%1.jpeg").arg(Number);  // .jpg copies are named .jpeg too
  }

  void Publish(const QStringList& Photos) {
    Host.options.Photos = Photos;
    Host.ClearRecord();
    ASSERT_EQ(test::ErrorMessageOf([&] { runtest::Publish(Host, pmPublish); }, QString()), "");
    ASSERT_EQ(Host.EventsStartingWith("open: ").size(), 1);
  }

  // Slot Number shows the picture of red level Red, made from Source: thumbnails and resized
  // photos by their pixels, copies byte for byte.
  void ExpectSlot(int Number, const QString& Source, int Red) const {
    SCOPED_TRACE(QStringLiteral("slot %1").arg(Number).toStdString());
    EXPECT_NEAR(RedInMiddle(Gallery(QStringLiteral("thumbs/%1.jpeg").arg(Number))), Red, 8);
    if (Host.options.ResizePhotos) {
      EXPECT_NEAR(RedInMiddle(Gallery(PhotoName(Number))), Red, 8);
    } else {
      EXPECT_TRUE(test::FileBytes(Gallery(PhotoName(Number))) == test::FileBytes(Source));
    }
  }

  QTemporaryDir Temp;
  QString Album;
  runtest::RecordingHost Host;
};

// The tar scenario: eight photos unpacked together, published, then published again with the
// second taken out. Every later slot must show its own photo, not the one that had the slot.
class UnpackedAlbumTest : public SourceIdentityTest, public testing::WithParamInterface<bool> {};

TEST_P(UnpackedAlbumTest, EverySlotShowsItsPhotoWhenOneIsTakenOut) {
  Host.options.ResizePhotos = GetParam();
  std::map<QString, QByteArray> Files;
  QStringList All;
  for (int N = 1; N <= 8; ++N) {
    All << Photo(QStringLiteral("p%1.jpg").arg(N));
    Files[All.back()] = PlainJpeg(RedOf(N));
  }
  ASSERT_NO_FATAL_FAILURE(MakeAsUnpacked(Files));
  Publish(All);
  for (int N = 1; N <= 8; ++N) ExpectSlot(N, All[N - 1], RedOf(N));

  QStringList WithoutP2 = All;
  WithoutP2.removeAt(1);
  Publish(WithoutP2);
  EXPECT_TRUE(Host.EventsStartingWith("info: ").isEmpty());
  ExpectSlot(1, WithoutP2[0], RedOf(1));
  for (int Slot = 2; Slot <= 7; ++Slot) ExpectSlot(Slot, WithoutP2[Slot - 1], RedOf(Slot + 1));
}

INSTANTIATE_TEST_SUITE_P(Photos, UnpackedAlbumTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Resized" : "Copied");
                         });

// What happens to photo 1 between two runs, its new path in the list, whether its images are
// made again, and the red level they show then. Photo 1 ("p1.jpg", red 1), "twin.jpg" (the
// same bytes) and "other.jpg" (red 3) are unpacked together: one birth time, one modification
// time, one size.
struct TChange {
  const char* Name;
  QString (*Apply)(const QString& Album);
  bool Remade;
  int Red;
};

void PrintTo(const TChange& Change, std::ostream* Out) {
  *Out << Change.Name;
}

const TChange kChanges[] = {
    {"MovedWithinItsFileSystem",
     [](const QString& Album) {
       QDir().mkpath(Album + "/moved");
       const QString Moved = Album + "/moved/p1.jpg";
       EXPECT_TRUE(QFile::rename(Album + "/p1.jpg", Moved));
       return Moved;
     },
     false, RedOf(1)},
    {"CopiedWithItsTimes", [](const QString& Album) { return Album + "/twin.jpg"; }, true,
     RedOf(1)},
    {"ReplacedByAnotherRenamedOverIt",
     [](const QString& Album) {
       EXPECT_EQ(::rename(QFile::encodeName(Album + "/other.jpg").constData(),
                          QFile::encodeName(Album + "/p1.jpg").constData()),
                 0);
       return Album + "/p1.jpg";
     },
     true, RedOf(3)},
    {"EditedInPlaceItsTimesKept",
     [](const QString& Album) {
       const QString Path = Album + "/p1.jpg";
       RewriteInPlace(Path, PlainJpeg(RedOf(3), kPhotoSize + 64));
       SetModified(Path, kUnpackedTime);
       return Path;
     },
     true, RedOf(3)},
    {"EditedInPlaceItsSizeKept",
     [](const QString& Album) {
       const QString Path = Album + "/p1.jpg";
       RewriteInPlace(Path, PlainJpeg(RedOf(3)));
       return Path;
     },
     true, RedOf(3)},
};

class ChangedSourceTest : public SourceIdentityTest,
                          public testing::WithParamInterface<std::tuple<TChange, bool>> {};

TEST_P(ChangedSourceTest, ImagesAreMadeAgainUnlessTheSourceIsTheSameFileUnchanged) {
  const auto& [Change, Resize] = GetParam();
  Host.options.ResizePhotos = Resize;
  ASSERT_NO_FATAL_FAILURE(MakeAsUnpacked({{Photo("p1.jpg"), PlainJpeg(RedOf(1))},
                                          {Photo("twin.jpg"), PlainJpeg(RedOf(1))},
                                          {Photo("other.jpg"), PlainJpeg(RedOf(3))},
                                          {Photo("p2.jpg"), PlainJpeg(RedOf(2))}}));
  Publish({Photo("p1.jpg"), Photo("p2.jpg")});
  const QStringList Images = {"thumbs/1.jpeg", PhotoName(1), "thumbs/2.jpeg", PhotoName(2)};
  QByteArrayList Before;
  for (const QString& Image : Images) Before << MarkOf(Gallery(Image));

  const QString Source = Change.Apply(Album);
  ASSERT_FALSE(testing::Test::HasFailure());
  Publish({Source, Photo("p2.jpg")});
  for (int Index = 0; Index < Images.size(); ++Index) {
    const bool Remade = Index < 2 && Change.Remade;
    EXPECT_EQ(MarkOf(Gallery(Images[Index])) != Before[Index], Remade)
        << Images[Index].toStdString();
  }
  ExpectSlot(1, Source, Change.Red);
  ExpectSlot(2, Photo("p2.jpg"), RedOf(2));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSourceTest,
                         testing::Combine(testing::ValuesIn(kChanges), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TChange, bool>>& Info) {
                           return std::string(std::get<0>(Info.param).Name) +
                                  (std::get<1>(Info.param) ? "Resized" : "Copied");
                         });

// Images stamped by earlier versions, which kept the source's creation time alone in
// "user.larkspan.created", are made again once, and then kept.
TEST_F(SourceIdentityTest, StampsOfEarlierVersionsAreStaleOnce) {
  ASSERT_NO_FATAL_FAILURE(MakeAsUnpacked(
      {{Photo("p1.jpg"), PlainJpeg(RedOf(1))}, {Photo("p2.jpg"), PlainJpeg(RedOf(2))}}));
  const QStringList Photos = {Photo("p1.jpg"), Photo("p2.jpg")};
  Publish(Photos);
  const QStringList Images = {"thumbs/1.jpeg", PhotoName(1), "thumbs/2.jpeg", PhotoName(2)};
  for (int Index = 0; Index < Images.size(); ++Index) {
    const QByteArray Path = QFile::encodeName(Gallery(Images[Index]));
    QByteArray Created;
    ASSERT_TRUE(test::ReadCreationTime(Photos[Index / 2], Created));
    ASSERT_EQ(removexattr(Path.constData(), "user.larkspan.source"), 0);
    ASSERT_EQ(setxattr(Path.constData(), "user.larkspan.created", Created.constData(),
                       static_cast<size_t>(Created.size()), 0),
              0);
  }
  QByteArrayList Old;
  for (const QString& Image : Images) Old << MarkOf(Gallery(Image));
  Publish(Photos);
  QByteArrayList Remade;
  for (const QString& Image : Images) Remade << MarkOf(Gallery(Image));
  for (int Index = 0; Index < Images.size(); ++Index)
    EXPECT_NE(Remade[Index], Old[Index]) << Images[Index].toStdString();
  Publish(Photos);
  for (int Index = 0; Index < Images.size(); ++Index)
    EXPECT_EQ(MarkOf(Gallery(Images[Index])), Remade[Index]) << Images[Index].toStdString();
  ExpectSlot(1, Photos[0], RedOf(1));
  ExpectSlot(2, Photos[1], RedOf(2));
}

}  // namespace
}  // namespace larkspan
