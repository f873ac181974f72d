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
#include <cstdlib>
#include <functional>
#include <vector>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/base/PictureLimits.h"
#include "imaging/jpeg/JpegTranscode.h"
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
      {kMaxPicturePixels, 1, true},  // within the pixels, beyond the side limit
      {1, kMaxPicturePixels + 1, true},
      {65535, 65535, true},
      {0, 0, false},
      // Thin pictures: each side is limited too.
      {1, 268435456, true},
      {10000000, 1, true},
      {65500, 1, false},
      {1, 65500, false},
      {65501, 1, true},
      {1, 65501, true},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ErrorMessageOf(
                  [&] { CheckPictureSize(QStringLiteral("/p/x.jpg"), Case.Width, Case.Height); }),
              Case.Refused ? TooLarge(QStringLiteral("/p/x.jpg"), Case.Width, Case.Height)
                           : QStringLiteral("(no error)"))
        << Case.Width << " x " << Case.Height;
  }
}

TEST(PictureLimit, BitmapsHaveFewerPixels) {
  const struct {
    qint32 Width, Height;
    bool Refused;
  } Cases[] = {
      {12288, 16384, false}, {16384, -12288, false}, {12288, 16385, true},
      {16384, 16384, true},  {65500, 3072, false},   {65500, 3074, true},
  };
  for (const auto& Case : Cases) {
    QByteArray Header(26, '\0');
    Header[0] = 'B';
    Header[1] = 'M';
    qToLittleEndian<quint32>(40, Header.data() + 14);
    qToLittleEndian<qint32>(Case.Width, Header.data() + 18);
    qToLittleEndian<qint32>(Case.Height, Header.data() + 22);
    EXPECT_EQ(ErrorMessageOf([&] { CheckBitmapSize(QStringLiteral("/p/x.bmp"), Header); }),
              Case.Refused ? TooLarge(QStringLiteral("/p/x.bmp"), Case.Width, std::abs(Case.Height))
                           : QStringLiteral("(no error)"))
        << Case.Width << " x " << Case.Height;
  }
}

// A JPEG whose frame header declares Width x Height; the data stays that of the small
// picture, so almost all of the declared picture is missing.
QByteArray DeclaringSize(QByteArray Data, int Width, int Height) {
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

QByteArray JpegDeclaring(const char* Fixture, int Width, int Height) {
  return DeclaringSize(ReadWholeFile(picture_test::Fixture(QString::fromUtf8(Fixture))), Width,
                       Height);
}

// The grey fixture made progressive by jpegtran, declaring Width x Height: 395 bytes whose
// coefficients libjpeg would keep, 800 MB of them for 20000 x 20000, before decoding.
QByteArray ProgressiveGreyDeclaring(int Width, int Height) {
  QTemporaryDir Temp;
  const QString Made = Temp.filePath(QStringLiteral("grey.jpg"));
  if (!picture_test::RunProgram(QStringLiteral("jpegtran"),
                                {QStringLiteral("-progressive"), QStringLiteral("-outfile"), Made,
                                 picture_test::Fixture(QStringLiteral("jpeg-variants/gray.jpg"))}))
    return QByteArray();
  return DeclaringSize(ReadWholeFile(Made), Width, Height);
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
    ASSERT_EQ(Out.write(GetParam().Data), GetParam().Data.size());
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

// Runs Work in a child process whose address space is capped at 8 GB, so that a fault cannot
// exhaust the machine. Its status: 0 when Work returned true and the child's peak memory grew
// by less than 32 MB, else 1 for false, 2 for memory, 3 for both, or -1 when it was killed.
int GrowthInChild(const std::function<bool()>& Work) {
  const pid_t Child = fork();
  if (Child == 0) {
    picture_test::CapAddressSpace(std::uint64_t{8} << 30);
    rusage Before{};
    getrusage(RUSAGE_SELF, &Before);
    const bool Passed = Work();
    rusage After{};
    getrusage(RUSAGE_SELF, &After);
    const long GrownKb = After.ru_maxrss - Before.ru_maxrss;
    _exit((Passed ? 0 : 1) | (GrownKb < 32 * 1024 ? 0 : 2));
  }
  int Status = 0;
  if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)) return -1;
  return WEXITSTATUS(Status);
}

// Peak memory of a child process that loads the file, over what it had when it started. Were
// the picture decoded, the smallest of them would take over 150 MB at 1/8 scale.
TEST_P(BombTest, TakesNoLargeMemory) {
  EXPECT_EQ(GrowthInChild([&] {
              QImage Bitmap;
              return ErrorMessageOf([&] { LoadFittedBitmap(File_, Bitmap, 120, 120, false); }) ==
                     Expected();
            }),
            0)
      << "1: another message, 2: grew by 32 MB or more, 3: both";
}

// The gallery's ways of decoding a JPEG once for both boxes, or a thumbnail from its DC scans,
// decline such a file before reading its coefficients; loading its content refuses it.
class JpegBombTest : public BombTest {};

TEST_P(JpegBombTest, DecodeOncePathsDeclineAtTheHeader) {
  const QByteArray Data = GetParam().Data;
  EXPECT_EQ(GrowthInChild([&] {
              QImage Bitmap;
              const QString Message =
                  ErrorMessageOf([&] { LoadFittedJpegData(File_, Data, Bitmap, 800, 600); });
              return Message == Expected() && !DcScansMayServe(Data, {120, 120}) &&
                     DcScansForBox(Data, {120, 120}).isEmpty() &&
                     TranscodeForBoxes(Data, {{120, 120}, {800, 600}}).empty();
            }),
            0)
      << "1: not declined, 2: grew by 32 MB or more, 3: both";
}

std::vector<TBombCase> JpegBombs() {
  return {
      TBombCase{"baseline-60000.jpg", JpegDeclaring("jpeg-variants/subsample444.jpg", 60000, 60000),
                60000, 60000},
      TBombCase{"progressive-60000.JPG",
                JpegDeclaring("jpeg-variants/progressive.jpg", 60000, 60000), 60000, 60000},
      TBombCase{"just-over.jpeg", JpegDeclaring("jpeg-variants/gray.jpg", 65500, 4099), 65500,
                4099},
      TBombCase{"progressive-grey-20000.jpg", ProgressiveGreyDeclaring(20000, 20000), 20000, 20000},
      // Beyond libjpeg's own maximum side, which stops the header: named as too large as well.
      TBombCase{"past-the-side.jpg", JpegDeclaring("jpeg-variants/gray.jpg", 65501, 1), 65501, 1},
      TBombCase{"progressive-grey-65535.jpg", ProgressiveGreyDeclaring(65535, 65535), 65535, 65535},
  };
}

std::vector<TBombCase> AllBombs() {
  std::vector<TBombCase> Cases = JpegBombs();
  const TBombCase Bitmaps[] = {
      {"bottom-up.bmp", BitmapDeclaring(100000, 100000, 24), 100000, 100000},
      {"top-down.bmp", BitmapDeclaring(60000, -60000, 32), 60000, 60000},
      {"widest.bmp", BitmapDeclaring(2147483647, -2147483647 - 1, 1), 2147483647, 2147483648},
      {"os2.BMP", Os2BitmapDeclaring(65535, 65535), 65535, 65535},
      // Within the pixel limit, beyond the side limit: the resampler's tables grew with the
      // long side, to 24 GB for the first.
      {"thin.bmp", BitmapDeclaring(1, 268435456, 24), 1, 268435456},
      {"wide.bmp", BitmapDeclaring(10000000, -1, 24), 10000000, 1},
  };
  Cases.insert(Cases.end(), std::begin(Bitmaps), std::end(Bitmaps));
  return Cases;
}

INSTANTIATE_TEST_SUITE_P(Files, BombTest, testing::ValuesIn(AllBombs()));
INSTANTIATE_TEST_SUITE_P(Files, JpegBombTest, testing::ValuesIn(JpegBombs()));

// At the limit a picture is still read: a baseline JPEG row by row at 1/8, and a bitmap of
// many more pixels than the bitmap reader takes by default.
TEST(PictureLimit, PicturesWithinTheLimitLoad) {
  QTemporaryDir Temp;
  const QString Jpeg = Temp.filePath(QStringLiteral("wide.jpg"));
  QFile JpegFile(Jpeg);
  ASSERT_TRUE(JpegFile.open(QIODevice::WriteOnly));
  const QByteArray Declaring = JpegDeclaring("jpeg-variants/subsample444.jpg", 65500, 4098);
  ASSERT_EQ(JpegFile.write(Declaring), Declaring.size());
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

// The fuzzers narrow every limit to a sixteenth, so that an input declaring a huge picture is
// refused at its header; the limits come back whole when they are widened again.
TEST(PictureLimit, NarrowedLimitsHoldAFraction) {
  struct TWhole {
    ~TWhole() { NarrowPictureLimits(1); }
  } Restore;
  const QString Name = QStringLiteral("/p/x.jpg");
  NarrowPictureLimits(4);
  EXPECT_EQ(ErrorMessageOf([&] { CheckPictureSize(Name, 4096, 4096); }),
            QStringLiteral("(no error)"));
  EXPECT_EQ(ErrorMessageOf([&] { CheckPictureSize(Name, 4096, 4097); }),
            TooLarge(Name, 4096, 4097));
  EXPECT_EQ(ErrorMessageOf([&] { CheckPictureSize(Name, 65500, 1); }),
            QStringLiteral("(no error)"));
  EXPECT_EQ(NarrowedLimit(kPictureMemoryBudget), kPictureMemoryBudget / 16);
  EXPECT_EQ(NarrowedSide(16384), 4096);
  EXPECT_EQ(BitmapReaderAllocationLimitMb(), (kMaxBitmapPixels / 16 * 4 >> 20) + 1);

  QTemporaryDir Temp;
  const QString Jpeg = Temp.filePath(QStringLiteral("narrowed.jpg"));
  QFile File(Jpeg);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  const QByteArray Data = JpegDeclaring("jpeg-variants/subsample444.jpg", 4097, 4096);
  ASSERT_EQ(File.write(Data), Data.size());
  File.close();
  QImage Bitmap;
  EXPECT_EQ(ErrorMessageOf([&] { LoadFittedBitmap(Jpeg, Bitmap, 120, 120, true); }),
            TooLarge(Jpeg, 4097, 4096));

  NarrowPictureLimits(1);
  EXPECT_EQ(ErrorMessageOf([&] { CheckPictureSize(Name, 16384, 16384); }),
            QStringLiteral("(no error)"));
  EXPECT_EQ(NarrowedLimit(kPictureMemoryBudget), kPictureMemoryBudget);
  EXPECT_EQ(NarrowedSide(16384), 16384);
}

}  // namespace
}  // namespace larkspan
