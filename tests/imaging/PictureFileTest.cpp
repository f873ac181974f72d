// Photos are read only from regular files, and a JPEG only up to its end marker: a pipe, a
// device or a huge padded file can neither hang a run nor fill the memory.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "TransformedPhotos.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "support/Error.h"
#include "support/FileLib.h"

namespace larkspan {
namespace {

using picture_test::Fixture;
using test::ErrorMessageOf;

// Runs Check in a child process and gives its exit status, or -1 when it did not end by
// itself within the minutes allowed (a read that blocks for ever) or was killed. The child's
// memory is capped, so that a read without end fails instead of filling the machine.
int StatusOfChild(const std::function<int()>& Check, rlim_t MemoryCap = rlim_t{2} << 30) {
  const pid_t Child = fork();
  if (Child == 0) {
    picture_test::CapAddressSpace(MemoryCap);
    alarm(120);  // a hang guard, far beyond the milliseconds these take
    _exit(Check());
  }
  int Status = 0;
  if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)) return -1;
  return WEXITSTATUS(Status);
}

using test::WriteFile;

struct TNotAFile {
  const char* Name;
  std::function<bool(const QString& Path)> Make;
};

void PrintTo(const TNotAFile& Case, std::ostream* Out) {
  *Out << Case.Name;
}

bool MakeFifo(const QString& Path) {
  return mkfifo(QFile::encodeName(Path).constData(), 0600) == 0;
}

std::function<bool(const QString&)> LinkTo(const char* Target) {
  return [Target](const QString& Path) { return QFile::link(QString::fromUtf8(Target), Path); };
}

class NotAFileTest : public testing::TestWithParam<TNotAFile> {
 protected:
  void SetUp() override {
    Photo_ = Temp_.filePath(QString::fromUtf8(GetParam().Name));
    ASSERT_TRUE(GetParam().Make(Photo_));
  }

  QTemporaryDir Temp_;
  QString Photo_;
};

// Each use fails at once with "Cannot open file", the photo named: loading in both modes (the
// preview loads fast), saving, copying and reading; no output is left.
TEST_P(NotAFileTest, RefusedAtOnceInEveryUse) {
  const QString Expected = "Cannot open file " + Photo_;
  const QString Dest = Temp_.filePath(QStringLiteral("out.jpeg"));
  const std::function<void()> Uses[] = {
      [&] {
        QImage Bitmap;
        LoadFittedBitmap(Photo_, Bitmap, 120, 120, true);
      },
      [&] {
        QImage Bitmap;
        LoadFittedBitmap(Photo_, Bitmap, 800, 600, false);
      },
      [&] { SaveResizedJpeg(Photo_, Dest, 120, 120, 70); },
      [&] { CopyFileData(Photo_, Dest); },
      [&] { ReadJpegContent(Photo_); },
  };
  int Use = 0;
  for (const auto& Action : Uses) {
    SCOPED_TRACE(Use++);
    EXPECT_EQ(StatusOfChild([&] { return ErrorMessageOf(Action) == Expected ? 0 : 1; }), 0)
        << "1: another message, -1: it hung or ran out of memory";
  }
  EXPECT_FALSE(QFile::exists(Dest));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotAFileTest,
    testing::Values(TNotAFile{"pipe.jpg", MakeFifo}, TNotAFile{"pipe.BMP", MakeFifo},
                    TNotAFile{"pipe.ico", MakeFifo}, TNotAFile{"zero.jpg", LinkTo("/dev/zero")},
                    TNotAFile{"random.jpeg", LinkTo("/dev/urandom")},
                    TNotAFile{"zero.bmp", LinkTo("/dev/zero")},
                    TNotAFile{"folder.jpg", [](const QString& Path) { return QDir().mkdir(Path); }},
                    TNotAFile{"link-to-pipe.jpg", [](const QString& Path) {
                                return MakeFifo(Path + ".fifo") &&
                                       QFile::link(Path + ".fifo", Path);
                              }}));

// What follows a JPEG's end marker is never read; an end marker inside a marker segment, or a
// file without one, does not cut the stream short.
TEST(JpegContent, EndsAtTheEndMarkerTheLibraryReads) {
  QTemporaryDir Temp;
  const QByteArray Trailer =
      QByteArray("\xFF\xD9\xFF\xD8 video", 10) + QByteArray(3 << 20, '\x11') + "\xFF\xD9";
  const QByteArray Gray = ReadWholeFile(Fixture(QStringLiteral("jpeg-variants/gray.jpg")));
  // An APP1 segment holding an end and a start marker, as an Exif thumbnail does.
  const QByteArray WithThumbnail =
      Gray.left(2) + QByteArray("\xFF\xE1\x00\x06\xFF\xD9\xFF\xD8", 8) + Gray.mid(2);
  const struct {
    const char* Name;
    QByteArray Jpeg;
    QByteArray After;  // appended to the file, not read
  } Cases[] = {
      {"gray", Gray, Trailer},
      {"thumbnail", WithThumbnail, Trailer},
      {"fill bytes", Gray.left(Gray.size() - 2) + "\xFF\xFF\xFF\xD9", Trailer},
      {"restart", ReadWholeFile(Fixture(QStringLiteral("jpeg-variants/restart.jpg"))), Trailer},
      {"progressive", ReadWholeFile(Fixture(QStringLiteral("jpeg-variants/progressive.jpg"))),
       Trailer},
      {"arithmetic", ReadWholeFile(Fixture(QStringLiteral("jpeg-variants/arithmetic.jpg"))),
       Trailer},
      // Over a read block, so that markers fall across the blocks.
      {"16 MB", ReadWholeFile(Fixture(QStringLiteral("photos/Elephants_5640x3172.jpg"))), Trailer},
      {"no end marker",
       ReadWholeFile(Fixture(QStringLiteral("jpeg-variants/truncated-progressive.jpg"))),
       {}},
      {"not a JPEG", ReadWholeFile(Fixture(QStringLiteral("jpeg-variants/not-a-jpeg.jpg"))), {}},
      {"empty", {}, {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Path = Temp.filePath(QString::fromUtf8(Case.Name) + ".jpg");
    ASSERT_TRUE(WriteFile(Path, Case.Jpeg + Case.After));
    EXPECT_TRUE(ReadJpegContent(Path) == Case.Jpeg);
  }
}

// A JPEG padded to a gigabyte (sparse, so the test takes no disk) loads as the JPEG alone
// does, and loading it takes no more memory than the picture needs.
TEST(JpegContent, HugePaddedFileIsNotReadWhole) {
  QTemporaryDir Temp;
  const QString Plain = Fixture(QStringLiteral("jpeg-variants/progressive.jpg"));
  const QString Padded = Temp.filePath(QStringLiteral("padded.jpg"));
  ASSERT_TRUE(QFile::copy(Plain, Padded));
  ASSERT_TRUE(QFile(Padded).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  ASSERT_TRUE(QFile(Padded).resize(qint64{1} << 30));

  QImage Expected;
  LoadFittedBitmap(Plain, Expected, 120, 120, false);
  const int Status = StatusOfChild(
      [&] {
        rusage Before{};
        getrusage(RUSAGE_SELF, &Before);
        QImage Bitmap;
        LoadFittedBitmap(Padded, Bitmap, 120, 120, false);
        rusage After{};
        getrusage(RUSAGE_SELF, &After);
        const long GrownKb = After.ru_maxrss - Before.ru_maxrss;
        return (Bitmap == Expected ? 0 : 1) | (GrownKb < 64 * 1024 ? 0 : 2);
      },
      RLIM_INFINITY);
  EXPECT_EQ(Status, 0) << "1: other pixels, 2: grew by 64 MB or more, -1: killed";
}

// A JPEG's segments up to and including the first scan's header: everything but the picture.
QByteArray JpegHeaderAlone(const QByteArray& Data) {
  qsizetype At = 2;
  while (At + 4 <= Data.size()) {
    const uchar Marker = static_cast<uchar>(Data[At + 1]);
    const qsizetype Length =
        (qsizetype{static_cast<uchar>(Data[At + 2])} << 8) | static_cast<uchar>(Data[At + 3]);
    At += 2 + Length;
    if (Marker == 0xDA) return Data.left(At);
  }
  return {};
}

// An Exif APP1 segment saying "turn 90 degrees clockwise" put in after the start marker.
QByteArray WithOrientation6(const QByteArray& Jpeg) {
  const QByteArray Payload(
      "Exif\0\0II*\0\x08\0\0\0"             // TIFF header, IFD0 at 8
      "\x01\0"                              // one entry
      "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"  // orientation, short, 6
      "\0\0\0\0",
      32);
  QByteArray Segment("\xFF\xE1", 2);
  Segment.append(char(0)).append(char(Payload.size() + 2)).append(Payload);
  return Jpeg.left(2) + Segment + Jpeg.mid(2);
}

// The size a picture is shown at comes from its header alone: a JPEG cut right after its
// first scan's header still gives it, turned by its Exif orientation; a header cut short, a
// file of another kind under the name, or no file gives none.
TEST(UprightPictureSize, ReadFromTheHeaderAlone) {
  QTemporaryDir Temp;
  const auto Made = [&](const char* Name, const QByteArray& Data) {
    const QString Path = Temp.filePath(QString::fromUtf8(Name));
    test::MustWrite(Path, Data);
    return Path;
  };
  const QByteArray Elephants =
      test::FileBytes(Fixture(QStringLiteral("photos/Elephants_5640x3172.jpg")));
  const QByteArray Progressive =
      test::FileBytes(Fixture(QStringLiteral("jpeg-variants/progressive.jpg")));
  const QString Heif = QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/heif/");
  const QString Plugin = QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/plugin/");
  const struct {
    QString Path;
    QSize Expected;
  } Cases[] = {
      {Fixture(QStringLiteral("photos/Elephants_5640x3172.jpg")), QSize(5640, 3172)},
      {Made("header-alone.jpg", JpegHeaderAlone(Elephants)), QSize(5640, 3172)},
      {Fixture(QStringLiteral("jpeg-variants/elongated-4800x19.jpg")), QSize(4800, 19)},
      {Made("turned.jpg", WithOrientation6(Progressive)), QSize(512, 640)},
      {Made("turned-header-alone.jpg", JpegHeaderAlone(WithOrientation6(Progressive))),
       QSize(512, 640)},
      {Fixture(QStringLiteral("bitmaps/rgb24.bmp")), QSize(160, 120)},
      {Fixture(QStringLiteral("bitmaps/os2-rgb24.bmp")), QSize(160, 120)},
      {Heif + "plasma.heic", QSize(64, 48)},
      {Plugin + "exif-rotated.png", QSize(20, 40)},
      {Fixture(QStringLiteral("jpeg-variants/header-only.jpg")), QSize()},
      {Fixture(QStringLiteral("jpeg-variants/not-a-jpeg.jpg")), QSize()},
      {Made("jpeg.bmp", Progressive), QSize()},
      {Made("empty.jpg", QByteArray()), QSize()},
      {Temp.filePath(QStringLiteral("missing.jpg")), QSize()},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Path.toStdString());
    EXPECT_EQ(UprightPictureSize(Case.Path), Case.Expected);
  }
}

// Jpeg with its frame header declaring Width x Height.
QByteArray JpegDeclaring(QByteArray Jpeg, int Width, int Height) {
  qsizetype At = 2;
  while (At + 9 <= Jpeg.size()) {
    const auto Marker = static_cast<uchar>(Jpeg[At + 1]);
    if (Marker == 0xC0 || Marker == 0xC2) {
      qToBigEndian<quint16>(static_cast<quint16>(Height), Jpeg.data() + At + 5);
      qToBigEndian<quint16>(static_cast<quint16>(Width), Jpeg.data() + At + 7);
      return Jpeg;
    }
    At += 2 + qFromBigEndian<quint16>(Jpeg.constData() + At + 2);
  }
  ADD_FAILURE() << "no frame header";
  return Jpeg;
}

// Every photo's header is checked before a run writes anything: the reason is told for each
// that cannot be read, and a JPEG that stops before its end marker is told apart from one
// followed by other data (a motion photo's video) or padding.
TEST(CheckPictureHeader, TellsTheReasonOrTheSizeAndTheEnd) {
  QTemporaryDir Temp;
  const auto Made = [&](const char* Name, const QByteArray& Data) {
    const QString Path = Temp.filePath(QString::fromUtf8(Name));
    test::MustWrite(Path, Data);
    return Path;
  };
  const QByteArray Aqua = test::FileBytes(Fixture(QStringLiteral("photos/Aqua.jpg")));
  const QByteArray Progressive =
      test::FileBytes(Fixture(QStringLiteral("jpeg-variants/progressive.jpg")));
  const QByteArray Video(300 * 1024, 'v');
  test::MustMakeFolder(Temp.filePath(QStringLiteral("folder.jpg")));
  const struct {
    QString Path;
    QString Reason;  // empty: the header passes
    QSize Size;
    bool LacksEnd;
  } Cases[] = {
      {Fixture(QStringLiteral("photos/Aqua.jpg")),
       {},
       UprightPictureSize(Made("a.jpg", Aqua)),
       false},
      {Made("turned.jpg", WithOrientation6(Progressive)), {}, QSize(512, 640), false},
      {Made("half.jpg", Aqua.left(Aqua.size() / 2)),
       {},
       UprightPictureSize(Made("b.jpg", Aqua)),
       true},
      {Fixture(QStringLiteral("jpeg-variants/truncated-progressive.jpg")),
       {},
       UprightPictureSize(Fixture(QStringLiteral("jpeg-variants/truncated-progressive.jpg"))),
       true},
      {Made("motion.jpg", Aqua + Video), {}, UprightPictureSize(Made("c.jpg", Aqua)), false},
      {Made("padded.jpg", Aqua + QByteArray(1000, '\0')),
       {},
       UprightPictureSize(Made("d.jpg", Aqua)),
       false},
      {Fixture(QStringLiteral("bitmaps/rgb24.bmp")), {}, QSize(160, 120), false},
      {Fixture(QStringLiteral("bitmaps/topdown-rgb24.bmp")), {}, QSize(160, 120), false},
      {Made("damaged.bmp", "BM and nothing more"),
       QStringLiteral("Bitmap image is not valid"),
       {},
       false},
      {Temp.filePath(QStringLiteral("missing.jpg")),
       QStringLiteral("The file does not exist"),
       {},
       false},
      {Temp.filePath(QStringLiteral("folder.jpg")),
       QStringLiteral("Not a regular file"),
       {},
       false},
      {Made("text.jpg", "Not a picture\n"), QStringLiteral("Not a readable JPEG file"), {}, false},
      {Fixture(QStringLiteral("jpeg-variants/header-only.jpg")),
       QStringLiteral("Not a readable JPEG file"),
       {},
       false},
      {Made("jpeg.bmp", Progressive), QStringLiteral("Bitmap image is not valid"), {}, false},
      {Made("text.png", "Not a picture\n"),
       QStringLiteral("The picture's header cannot be read"),
       {},
       false},
      {Made("text.heic", "Not a picture\n"),
       QStringLiteral("The photo %1 cannot be read: a box runs past the end of the file")
           .arg(Temp.filePath(QStringLiteral("text.heic"))),
       {},
       false},
      {Made("notes.txt", "text"),
       QStringLiteral("Unknown picture file extension (.txt)"),
       {},
       false},
      {Made("huge.jpg", JpegDeclaring(Progressive, 60000, 60000)),
       QStringLiteral("The picture %1 is too large (60000 x 60000)")
           .arg(Temp.filePath(QStringLiteral("huge.jpg"))),
       {},
       false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Path.toStdString());
    if (!Case.Reason.isEmpty()) {
      try {
        CheckPictureHeader(Case.Path);
        ADD_FAILURE() << "no error";
      } catch (const Error& Failure) {
        EXPECT_EQ(Failure.text(), Case.Reason);
      }
      continue;
    }
    const TPictureHeader Header = CheckPictureHeader(Case.Path);
    EXPECT_TRUE(Case.Size.isValid());
    EXPECT_EQ(Header.Size, Case.Size);
    EXPECT_EQ(Header.LacksJpegEnd, Case.LacksEnd);
  }
}

// The header tells whether the file asks to be shown turned, mirrored or cropped: an Exif
// orientation other than 1 (JPEG, WebP, PNG, TIFF), or a HEIF or AVIF primary image's irot of
// a turn, imir, or clap smaller than the picture. The picture loaded is the one the header
// describes, so libheif applies the transforms crafted here.
TEST(CheckPictureHeader, TellsWhetherTheFileAsksForATransform) {
  QTemporaryDir Temp;
  std::vector<test::TMadePhoto> Photos = test::MakeTransformedPhotos(Temp.filePath("photos"));
  const QString Progressive = Fixture(QStringLiteral("jpeg-variants/progressive.jpg"));
  const QString Turned = Temp.filePath(QStringLiteral("turned.jpg"));
  test::MustWrite(Turned, WithOrientation6(test::FileBytes(Progressive)));
  const QString Ours = QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/");
  Photos.push_back({Turned, QSize(512, 640), true});
  Photos.push_back({Progressive, QSize(640, 512), false});
  Photos.push_back({Ours + "plugin/rotated.tiff", QSize(20, 40), true});
  Photos.push_back({Ours + "plugin/rgb.tif", QSize(40, 20), false});
  Photos.push_back({Ours + "heif/turned.heic", QSize(48, 64), true});
  Photos.push_back({Ours + "heif/plasma.heic", QSize(64, 48), false});
  Photos.push_back({Fixture(QStringLiteral("bitmaps/rgb24.bmp")), QSize(160, 120), false});
  for (const test::TMadePhoto& Photo : Photos) {
    SCOPED_TRACE(Photo.Path.toStdString());
    const TPictureHeader Header = CheckPictureHeader(Photo.Path);
    EXPECT_EQ(Header.Transformed, Photo.Transformed);
    EXPECT_EQ(Header.Size, Photo.Shown);
    EXPECT_EQ(AsksTransform(Photo.Path), Photo.Transformed);
    EXPECT_EQ(LoadWholePicture(Photo.Path).Pixels.size(), Photo.Shown);
  }
  EXPECT_FALSE(AsksTransform(Temp.filePath(QStringLiteral("missing.webp"))));
}

}  // namespace
}  // namespace larkspan
