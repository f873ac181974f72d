// Decompression bombs: small files that declare enormous pictures are refused by name and size
// before their pixels take any memory; pictures within the limit still load.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "imaging/ImageUtils.h"
#include "imaging/JpegOutput.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLimits.h"
#include "support/Error.h"

namespace larkspan {
namespace {

using picture_test::Fixture;

QString TooLarge(const QString& FileName, qint64 Width, qint64 Height) {
  return QStringLiteral("The picture %1 is too large (%2 x %3)")
      .arg(FileName)
      .arg(Width)
      .arg(Height);
}

using test::ErrorMessageOf;

TEST(PictureLimit, SixteenThousandSquaredIsTheLargestPicture) {
  const struct {
    qint64 Width, Height;
    bool Refused;
  } Cases[] = {
      {16384, 16384, false},
      {16384, 16385, true},
      {16385, 16384, true},
      {65500, 4098, false},
      {65500, 4099, true},
      {kMaxPicturePixels, 1, false},
      {1, kMaxPicturePixels + 1, true},
      {65535, 65535, true},
      {0, 0, false},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ErrorMessageOf(
                  [&] { CheckPictureSize(QStringLiteral("/p/x.jpg"), Case.Width, Case.Height); }),
              Case.Refused ? TooLarge(QStringLiteral("/p/x.jpg"), Case.Width, Case.Height)
                           : QStringLiteral("(no error)"))
        << Case.Width << " x " << Case.Height;
  }
}

// A fixture JPEG whose frame header declares Width x Height; the data stays that of the small
// picture, so almost all of the declared picture is missing.
QByteArray JpegDeclaring(const char* Fixture, int Width, int Height) {
  QByteArray Data = ReadWholeFile(picture_test::Fixture(QString::fromUtf8(Fixture)));
  qsizetype At = 2;
  while (At + 9 <= Data.size() && static_cast<uchar>(Data[At]) == 0xFF) {
    const auto Marker = static_cast<uchar>(Data[At + 1]);
    if (Marker == 0xC0 || Marker == 0xC2) {
      qToBigEndian<quint16>(static_cast<quint16>(Height), Data.data() + At + 5);
      qToBigEndian<quint16>(static_cast<quint16>(Width), Data.data() + At + 7);
      return Data;
    }
    At += 2 + qFromBigEndian<quint16>(Data.constData() + At + 2);
  }
  return QByteArray();
}

// A Windows bitmap file header and info header declaring Width x Height (a negative height
// for rows from the top), followed by a few bytes of pixels.
QByteArray BitmapDeclaring(qint32 Width, qint32 Height, quint16 Bits) {
  QByteArray Data(54, '\0');
  Data[0] = 'B';
  Data[1] = 'M';
  qToLittleEndian<quint32>(54 + 64, Data.data() + 2);
  qToLittleEndian<quint32>(54, Data.data() + 10);
  qToLittleEndian<quint32>(40, Data.data() + 14);
  qToLittleEndian<qint32>(Width, Data.data() + 18);
  qToLittleEndian<qint32>(Height, Data.data() + 22);
  qToLittleEndian<quint16>(1, Data.data() + 26);
  qToLittleEndian<quint16>(Bits, Data.data() + 28);
  return Data + QByteArray(64, '\x55');
}

// The 12-byte OS/2 header holds 16-bit sizes.
QByteArray Os2BitmapDeclaring(quint16 Width, quint16 Height) {
  QByteArray Data(26, '\0');
  Data[0] = 'B';
  Data[1] = 'M';
  qToLittleEndian<quint32>(26 + 64, Data.data() + 2);
  qToLittleEndian<quint32>(26, Data.data() + 10);
  qToLittleEndian<quint32>(12, Data.data() + 14);
  qToLittleEndian<quint16>(Width, Data.data() + 18);
  qToLittleEndian<quint16>(Height, Data.data() + 20);
  qToLittleEndian<quint16>(1, Data.data() + 22);
  qToLittleEndian<quint16>(24, Data.data() + 24);
  return Data + QByteArray(64, '\x55');
}

struct TBombCase {
  const char* Name;  // the file's name, its extension choosing the reader
  QByteArray Data;
  qint64 Width, Height;  // the size the message names
};

void PrintTo(const TBombCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class BombTest : public testing::TestWithParam<TBombCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(GetParam().Data.isEmpty());
    File_ = Temp_.filePath(QString::fromUtf8(GetParam().Name));
    QFile Out(File_);
    ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
    Out.write(GetParam().Data);
  }

  QString Expected() const { return TooLarge(File_, GetParam().Width, GetParam().Height); }

  QTemporaryDir Temp_;
  QString File_;
};

TEST_P(BombTest, RefusedByNameAndSizeInEveryUse) {
  for (const bool Fast : {true, false}) {
    QImage Bitmap(7, 5, QImage::Format_BGR888);
    EXPECT_EQ(ErrorMessageOf([&] { LoadFittedBitmap(File_, Bitmap, 120, 120, Fast); }), Expected());
    EXPECT_EQ(Bitmap.size(), QSize(7, 5));  // untouched
  }
  const QString Dest = Temp_.filePath(QStringLiteral("out.jpeg"));
  EXPECT_EQ(ErrorMessageOf([&] { SaveResizedJpeg(File_, Dest, 800, 600, 80); }), Expected());
  EXPECT_EQ(QDir(Temp_.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QString::fromUtf8(GetParam().Name)});
}

// Peak memory of a child process that loads the file, over what it had when it started. Were
// the picture decoded, the smallest of them would take over 150 MB at 1/8 scale.
TEST_P(BombTest, TakesNoLargeMemory) {
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    rusage Before{};
    getrusage(RUSAGE_SELF, &Before);
    QImage Bitmap;
    const QString Message =
        ErrorMessageOf([&] { LoadFittedBitmap(File_, Bitmap, 120, 120, false); });
    rusage After{};
    getrusage(RUSAGE_SELF, &After);
    const long GrownKb = After.ru_maxrss - Before.ru_maxrss;
    _exit((Message == Expected() ? 0 : 1) | (GrownKb < 32 * 1024 ? 0 : 2));
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "1: another message, 2: grew by 32 MB or more, 3: both";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BombTest,
    testing::Values(TBombCase{"baseline-60000.jpg",
                              JpegDeclaring("jpeg-variants/subsample444.jpg", 60000, 60000), 60000,
                              60000},
                    TBombCase{"progressive-60000.JPG",
                              JpegDeclaring("jpeg-variants/progressive.jpg", 60000, 60000), 60000,
                              60000},
                    TBombCase{"just-over.jpeg",
                              JpegDeclaring("jpeg-variants/gray.jpg", 65500, 4099), 65500, 4099},
                    TBombCase{"bottom-up.bmp", BitmapDeclaring(100000, 100000, 24), 100000, 100000},
                    TBombCase{"top-down.bmp", BitmapDeclaring(60000, -60000, 32), 60000, 60000},
                    TBombCase{"widest.bmp", BitmapDeclaring(2147483647, -2147483647 - 1, 1),
                              2147483647, 2147483648},
                    TBombCase{"os2.BMP", Os2BitmapDeclaring(65535, 65535), 65535, 65535}));

// At the limit a picture is still read: a baseline JPEG row by row at 1/8, and a bitmap of
// many more pixels than the bitmap reader takes by default.
TEST(PictureLimit, PicturesWithinTheLimitLoad) {
  QTemporaryDir Temp;
  const QString Jpeg = Temp.filePath(QStringLiteral("wide.jpg"));
  QFile JpegFile(Jpeg);
  ASSERT_TRUE(JpegFile.open(QIODevice::WriteOnly));
  JpegFile.write(JpegDeclaring("jpeg-variants/subsample444.jpg", 65500, 4098));
  JpegFile.close();
  QImage Bitmap;
  LoadFittedBitmap(Jpeg, Bitmap, 120, 120, true);
  EXPECT_EQ(Bitmap.size(), QSize(120, 8));

  // 6000 x 6000 at 24 bits: 36 megapixels, which Qt's reader alone refuses.
  const QString Large = Temp.filePath(QStringLiteral("large.bmp"));
  QImage Picture(6000, 6000, QImage::Format_RGB888);
  Picture.fill(QColor(10, 200, 30));
  ASSERT_TRUE(Picture.save(Large, "BMP"));
  LoadFittedBitmap(Large, Bitmap, 120, 120, true);
  ASSERT_EQ(Bitmap.size(), QSize(120, 120));
  const QColor Centre = Bitmap.pixelColor(60, 60);
  EXPECT_NEAR(Centre.red(), 10, 4);
  EXPECT_NEAR(Centre.green(), 200, 4);
  EXPECT_NEAR(Centre.blue(), 30, 4);
}

}  // namespace
}  // namespace larkspan
