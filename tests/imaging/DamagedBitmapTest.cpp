// A Windows bitmap whose file does not hold the pixels its header declares is refused as
// damaged, instead of being published with the missing part black.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"

namespace larkspan {
namespace {

using picture_test::Fixture;
using test::ErrorMessageOf;

// Called while the parameter lists below are built, before any test body runs, so the fixtures are
// read even when a filter picks other tests.
QByteArray Bitmap(const char* Name) {
  return ReadWholeFile(Fixture(QStringLiteral("bitmaps/") + QString::fromUtf8(Name)));
}

// Overwrites the little-endian 32-bit field at byte 10 of the file header, which says where the
// pixels start. Data is taken by value, so the caller's bytes stay as they were; it must hold at
// least 14 bytes.
QByteArray WithOffset(QByteArray Data, quint32 Offset) {
  qToLittleEndian<quint32>(Offset, Data.data() + 10);
  return Data;
}

// The run-length stream cut just before its end code: every row is there but the last.
QByteArray WithoutEndCode(const char* Name) {
  QByteArray Data = Bitmap(Name);
  // The length 2 is needed: the literal starts with a zero byte, so without it the array would be
  // empty, and any file ends with an empty array.
  EXPECT_TRUE(Data.endsWith(QByteArray("\x00\x01", 2)));
  Data.chop(4);  // the last row's end and the bitmap's end
  return Data;
}

// The rows from the bottom, then junk after them: the rows are all there.
QByteArray WithTrailer(const char* Name) {
  return Bitmap(Name) + QByteArray(1000, '\x7F');
}

// One bitmap file as a test parameter: its label and its whole content, already cut or altered.
struct TBitmapCase {
  const char* Name;
  QByteArray Data;
};

// Found by GoogleTest through the argument's namespace; without it a failure would show the struct
// as raw bytes.
void PrintTo(const TBitmapCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

// Puts the parameter's bytes into a fresh directory for each test. The two aliases of this class
// give two suite names, so the damaged and the whole bitmaps go only to their own test.
class BitmapFileTest : public testing::TestWithParam<TBitmapCase> {
 protected:
  void SetUp() override {
    File_ = Temp_.filePath(QStringLiteral("photo.bmp"));
    QFile Out(File_);
    // A fatal failure here keeps the test body from running on a missing or short file. Out is
    // closed as SetUp returns, which flushes the bytes before the body reads them.
    ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
    ASSERT_EQ(Out.write(GetParam().Data), GetParam().Data.size());
  }

  QTemporaryDir Temp_;
  QString File_;
};

using DamagedBitmapTest = BitmapFileTest;

TEST_P(DamagedBitmapTest, IsRefusedInEveryUse) {
  const QString NotValid = QStringLiteral("Bitmap image is not valid");
  for (const bool Fast : {true, false}) {
    QImage Loaded;
    EXPECT_EQ(ErrorMessageOf([&] { LoadFittedBitmap(File_, Loaded, 120, 120, Fast); }), NotValid)
        << (Fast ? "fast" : "best");
  }
  const QString Dest = Temp_.filePath(QStringLiteral("out.jpeg"));
  EXPECT_EQ(ErrorMessageOf([&] { SaveResizedJpeg(File_, Dest, 120, 120, 70); }), NotValid);
  // A refused photo must leave no output behind, not even an empty one.
  EXPECT_FALSE(QFile::exists(Dest));
}

// The cuts are made from the file's end or at a fixed length. Offset 55 is one past the 14 + 40
// bytes of headers, so the pixels run one byte past the end, as with the last byte missing.
// "Palette only" keeps 54 + 256 * 4 = 1078 bytes: headers and colours, but no pixel.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedBitmapTest,
    testing::Values(TBitmapCase{"first 1000 bytes", Bitmap("rgb24.bmp").left(1000)},
                    TBitmapCase{"offset past the end", WithOffset(Bitmap("rgb24.bmp"), 60000)},
                    TBitmapCase{"offset one byte late", WithOffset(Bitmap("rgb24.bmp"), 55)},
                    TBitmapCase{"last byte missing", Bitmap("rgb24.bmp").chopped(1)},
                    TBitmapCase{"top-down cut", Bitmap("topdown-rgb24.bmp").left(30000)},
                    TBitmapCase{"OS/2 cut", Bitmap("os2-rgb24.bmp").chopped(480)},
                    TBitmapCase{"32-bit cut", Bitmap("argb32.bmp").chopped(640)},
                    TBitmapCase{"16-bit cut", Bitmap("rgb565.bmp").left(20000)},
                    TBitmapCase{"8-bit cut", Bitmap("pal8.bmp").chopped(1)},
                    TBitmapCase{"4-bit cut", Bitmap("pal4.bmp").chopped(80)},
                    TBitmapCase{"1-bit cut", Bitmap("mono1.bmp").chopped(20)},
                    TBitmapCase{"palette only", Bitmap("pal8.bmp").left(1078)},
                    TBitmapCase{"RLE8 cut", Bitmap("rle8.bmp").left(14000)},
                    TBitmapCase{"RLE4 cut", Bitmap("rle4.bmp").left(5000)},
                    TBitmapCase{"RLE8 without its last row", WithoutEndCode("rle8.bmp")},
                    TBitmapCase{"RLE4 without its last row", WithoutEndCode("rle4.bmp")},
                    TBitmapCase{"RLE8 offset past the end", WithOffset(Bitmap("rle8.bmp"), 30000)}),
    [](const testing::TestParamInfo<TBitmapCase>& Info) {
      // GoogleTest takes only letters, digits and underscores in a test name: "8-bit cut" becomes
      // "8_bit_cut". Labels must still differ after this.
      std::string Name;
      for (const char* c = Info.param.Name; *c != '\0'; ++c)
        Name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return Name;
    });

using WholeBitmapTest = BitmapFileTest;

// Every kind of bitmap that holds its pixels still loads, with what follows them ignored.
TEST_P(WholeBitmapTest, Loads) {
  QImage Loaded;
  EXPECT_EQ(ErrorMessageOf([&] { LoadFittedBitmap(File_, Loaded, 120, 120, false); }),
            QStringLiteral("(no error)"));
  // The 120 x 120 box bounds the size and the 4:3 shape is kept, hence 90 rows.
  EXPECT_EQ(Loaded.size(), QSize(120, 90));
}

// Labels here go into test names unchanged, so they must be valid as they stand. An offset of 0,
// which points at the file header itself, must load too.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeBitmapTest,
    testing::Values(TBitmapCase{"rgb24", Bitmap("rgb24.bmp")},
                    TBitmapCase{"topdown", WithTrailer("topdown-rgb24.bmp")},
                    TBitmapCase{"os2", WithTrailer("os2-rgb24.bmp")},
                    TBitmapCase{"argb32", WithTrailer("argb32.bmp")},
                    TBitmapCase{"rgb555", WithTrailer("rgb555.bmp")},
                    TBitmapCase{"rgb565", WithTrailer("rgb565.bmp")},
                    TBitmapCase{"pal8", WithTrailer("pal8.bmp")},
                    TBitmapCase{"gray8", WithTrailer("gray8.bmp")},
                    TBitmapCase{"pal4", WithTrailer("pal4.bmp")},
                    TBitmapCase{"mono1", WithTrailer("mono1.bmp")},
                    TBitmapCase{"rle8", WithTrailer("rle8.bmp")},
                    TBitmapCase{"rle4", WithTrailer("rle4.bmp")},
                    TBitmapCase{"offset_low", WithOffset(Bitmap("rgb24.bmp"), 0)}),
    [](const testing::TestParamInfo<TBitmapCase>& Info) { return std::string(Info.param.Name); });

// A 1-bit bitmap declaring more colours than two loads without the image class's warnings
// about palette entries it cannot hold, on standard error.
TEST(BitmapNoise, NothingOnStandardError) {
  QTemporaryDir Temp;
  QByteArray Data = Bitmap("mono1.bmp");
  // Two headers of 14 and 40 bytes, then two colours of 4 bytes: the pixels start at 62.
  const qsizetype PaletteEnd = 54 + 8;
  qToLittleEndian<quint32>(16, Data.data() + 46);  // colours used
  // Fourteen more black entries make the palette 16 long and move the pixels to 62 + 56 = 118; the
  // offset field has to follow, or it would point into the palette.
  Data = Data.left(PaletteEnd) + QByteArray(14 * 4, '\0') + Data.mid(PaletteEnd);
  qToLittleEndian<quint32>(PaletteEnd + 14 * 4, Data.data() + 10);
  const QString Photo = Temp.filePath(QStringLiteral("mono16.bmp"));
  QFile Out(Photo);
  ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
  Out.write(Data);
  // Closed before the fork, so that the child finds all the bytes on disk.
  Out.close();
  const QString Log = Temp.filePath(QStringLiteral("stderr.txt"));

  // Standard error is redirected in a child process, which leaves the test program's own stream
  // alone.
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    if (!freopen(QFile::encodeName(Log).constData(), "w", stderr)) _exit(3);
    QImage Loaded;
    const QString Message =
        ErrorMessageOf([&] { LoadFittedBitmap(Photo, Loaded, 120, 120, false); });
    // Leaves at once: a child that ran on would remove the directory the parent still needs and go
    // through the remaining tests a second time. Status 1 means the load failed, 3 that the
    // redirection did.
    _exit(Message == QStringLiteral("(no error)") ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  // Checked along with the log, since an empty log proves nothing if the bitmap was not loaded.
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_EQ(QString::fromUtf8(test::FileBytes(Log)), QString());
}

}  // namespace
}  // namespace larkspan
