// SaveResizedJpeg: what the written file holds, and what a failed save leaves behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureLoader.h"
#include "support/Error.h"

#include <jpeglib.h>
#include <sys/resource.h>
#include <csignal>

namespace larkspan {
namespace {

using picture_test::Fixture;

// Every failure test that goes through here uses the same 120 x 120 box and quality 70, so only
// the source and the destination decide the outcome.
QString SaveError(const QString& Source, const QString& Dest) {
  return test::ErrorMessageOf([&] { SaveResizedJpeg(Source, Dest, 120, 120, 70); }, QString());
}

// MaxWidth and MaxHeight are the box asked for, Width and Height the size the written file must
// have. A 1601 x 1200 picture in an 800 x 600 box is limited by its width: 1200 * 800 / 1601 is
// 599.6, and the fraction is dropped, giving 800 x 599.
struct TSaveCase {
  const char* Source;
  int MaxWidth, MaxHeight;
  int Quality;
  int Width, Height;
};

// GoogleTest builds a new fixture object for each case, so each one gets its own folder and
// "out.jpg" never meets an earlier case's file.
class SaveResizedJpegTest : public testing::TestWithParam<TSaveCase> {
 protected:
  QTemporaryDir Temp_;
};

TEST_P(SaveResizedJpegTest, WritesAProgressiveColourJpegOfTheFittedSize) {
  const TSaveCase& Case = GetParam();
  const QString Dest = Temp_.filePath(QStringLiteral("out.jpg"));
  SaveResizedJpeg(Fixture(QString::fromUtf8(Case.Source)), Dest, Case.MaxWidth, Case.MaxHeight,
                  static_cast<std::uint8_t>(Case.Quality));

  const picture_test::TJpegFileInfo Info = picture_test::ReadJpegFileInfo(Dest);
  EXPECT_EQ(Info.Width, Case.Width);
  EXPECT_EQ(Info.Height, Case.Height);
  EXPECT_TRUE(Info.Progressive);
  EXPECT_EQ(Info.Components, 3);
  EXPECT_EQ(Info.ColorSpace, JCS_YCbCr);
  // Equal tables show that the quality asked for reached the encoder. The size is asserted first,
  // so that a cjpeg that did not run is reported as such and not as a mismatch.
  const auto Expected = picture_test::CjpegQuantTables(Case.Quality);
  ASSERT_EQ(Expected.size(), 2u) << "cjpeg (libjpeg-turbo-progs) must run: scripts/setup.sh";
  EXPECT_EQ(Info.QuantTables, Expected);
}

TEST_P(SaveResizedJpegTest, KeepsTheColoursOfTheFittedPicture) {
  const TSaveCase& Case = GetParam();
  const QString Source = Fixture(QString::fromUtf8(Case.Source));
  const QString Dest = Temp_.filePath(QStringLiteral("out.jpg"));
  // Quality 95 replaces the case's own, which goes down to 10: the loss of compression must stay
  // well under the limit of 3.0 that tells right colours from wrong ones.
  SaveResizedJpeg(Source, Dest, Case.MaxWidth, Case.MaxHeight, 95);
  QImage Fitted;
  LoadFittedBitmap(Source, Fitted, Case.MaxWidth, Case.MaxHeight, false);
  QImage Written;
  LoadFittedBitmap(Dest, Written, Case.MaxWidth, Case.MaxHeight, false);
  // Swapped red and blue would be far off on these coloured pictures.
  EXPECT_LT(picture_test::MeanChannelDifference(Written, Fitted), 3.0);
}

// Two cases pin the ends of the scaling. The 640 x 512 result in a 1000 x 1000 box shows that a
// picture is not enlarged to fill it. For 4800 x 19 in 120 x 120 the height would be 19 * 120 /
// 4800 = 0.475, and it is held at 1.
INSTANTIATE_TEST_SUITE_P(
    Sources, SaveResizedJpegTest,
    testing::Values(TSaveCase{"jpeg-variants/gradient-2592x1944.jpg", 120, 120, 70, 120, 90},
                    TSaveCase{"jpeg-variants/plasma-1601x1200.jpg", 800, 600, 80, 800, 599},
                    TSaveCase{"jpeg-variants/subsample422.jpg", 300, 300, 10, 300, 240},
                    TSaveCase{"jpeg-variants/cmyk.jpg", 1000, 1000, 100, 640, 512},
                    TSaveCase{"jpeg-variants/gray.jpg", 200, 200, 50, 200, 160},
                    TSaveCase{"bitmaps/pal8.bmp", 120, 120, 70, 120, 90},
                    TSaveCase{"jpeg-variants/elongated-4800x19.jpg", 120, 120, 70, 120, 1}));

TEST(SaveResizedJpeg, GreySourceIsWrittenAsGreyColour) {
  QTemporaryDir Temp;
  const QString Dest = Temp.filePath(QStringLiteral("grey.jpg"));
  SaveResizedJpeg(Fixture(QStringLiteral("jpeg-variants/gray.jpg")), Dest, 200, 200, 90);
  EXPECT_EQ(picture_test::ReadJpegFileInfo(Dest).Components, 3);
  QImage Written;
  LoadFittedBitmap(Dest, Written, 200, 200, false);
  // The way through Grayscale8 makes the three channels of each pixel equal, so the difference
  // measures only the colour left in the file; 2 leaves room for rounding.
  const QImage Grey =
      Written.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_BGR888);
  EXPECT_LE(picture_test::MaxChannelDifference(Written, Grey), 2);
}

class SaveFailureTest : public testing::Test {
 protected:
  QString Path(const QString& Name) const { return Temp_.filePath(Name); }

  // Hidden entries are listed too, so a leftover temporary whose name starts with a dot is also
  // found.
  QStringList Entries() const {
    return QDir(Temp_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QTemporaryDir Temp_;
};

TEST_F(SaveFailureTest, ReplacesAnEarlierFile) {
  const QString Dest = Path(QStringLiteral("thumb.jpg"));
  // The unnamed QFile creates an empty file and closes it at the end of the statement, before the
  // save replaces it.
  ASSERT_TRUE(QFile(Dest).open(QIODevice::WriteOnly));
  SaveResizedJpeg(Fixture(QStringLiteral("jpeg-variants/subsample444.jpg")), Dest, 120, 120, 70);
  EXPECT_EQ(picture_test::ReadJpegFileInfo(Dest).Width, 120);
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("thumb.jpg")});
  // A result that kept the owner-only permissions of a temporary file would fail here.
  EXPECT_TRUE(QFile::permissions(Dest) & QFileDevice::ReadOther);
}

TEST_F(SaveFailureTest, FailedLoadLeavesTheEarlierFileAndNothingElse) {
  const QString Dest = Path(QStringLiteral("thumb.jpg"));
  {
    // The inner scope closes the file, so its bytes are on disk before the first save is tried.
    QFile Earlier(Dest);
    ASSERT_TRUE(Earlier.open(QIODevice::WriteOnly));
    Earlier.write("earlier");
  }
  for (const char* Source : {"jpeg-variants/not-a-jpeg.jpg", "jpeg-variants/header-only.jpg",
                             "jpeg-variants/picture.gif", "jpeg-variants/missing.jpg"}) {
    EXPECT_FALSE(SaveError(Fixture(QString::fromUtf8(Source)), Dest).isEmpty()) << Source;
    EXPECT_EQ(test::FileBytes(Dest), QByteArray("earlier"));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("thumb.jpg")});
  }
}

// Lets this process write files of at most Bytes bytes: a longer write fails instead of
// raising SIGXFSZ. Undone when the guard goes.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &Saved_);
    // The signal is ignored before the limit drops, so no write can meet the limit while SIGXFSZ
    // would still end the process.
    PreviousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit = Saved_;
    // Only the soft limit is lowered. The hard one stays, which lets the destructor raise the soft
    // limit again without privileges.
    Limit.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &Limit);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  ~TFileSizeLimit() {
    // Undone in reverse order: the limit goes back up before the old handler returns.
    setrlimit(RLIMIT_FSIZE, &Saved_);
    std::signal(SIGXFSZ, PreviousHandler_);
  }

 private:
  rlimit Saved_{};
  void (*PreviousHandler_)(int) = nullptr;
};

TEST_F(SaveFailureTest, FailedWriteLeavesTheEarlierFileAndNoTemporary) {
  const QString Dest = Path(QStringLiteral("photo.jpg"));
  {
    QFile Earlier(Dest);
    ASSERT_TRUE(Earlier.open(QIODevice::WriteOnly));
    Earlier.write("earlier");
  }
  QString Message;
  {
    // The limit holds for the whole process, so the guard lives only around the save and is gone
    // before the checks below. The 7 bytes of "earlier" were written before it.
    const TFileSizeLimit Limit(1000);
    Message = test::ErrorMessageOf(
        [&] {
          SaveResizedJpeg(Fixture(QStringLiteral("jpeg-variants/subsample444.jpg")), Dest, 640, 640,
                          90);
        },
        QString());
  }
  // The message names the destination the caller gave, even though it is the writing that fails
  // here and not the opening of a path.
  EXPECT_EQ(Message, QStringLiteral("Cannot create file ") + Dest);
  EXPECT_EQ(test::FileBytes(Dest), QByteArray("earlier"));
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("photo.jpg")});
}

TEST_F(SaveFailureTest, DestThatCannotBeCreatedIsNamed) {
  const QString Source = Fixture(QStringLiteral("jpeg-variants/one-pixel.jpg"));
  const QString InMissingFolder = Path(QStringLiteral("missing/thumb.jpg"));
  EXPECT_EQ(SaveError(Source, InMissingFolder),
            QStringLiteral("Cannot create file ") + InMissingFolder);

  // Here the destination's parent exists, but the name is taken by a folder. The folder must
  // survive, with nothing left inside it or beside it.
  const QString Folder = Path(QStringLiteral("folder.jpg"));
  ASSERT_TRUE(QDir().mkdir(Folder));
  EXPECT_EQ(SaveError(Source, Folder), QStringLiteral("Cannot create file ") + Folder);
  EXPECT_TRUE(QDir(Folder).isEmpty());
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("folder.jpg")});
}

}  // namespace
}  // namespace larkspan
