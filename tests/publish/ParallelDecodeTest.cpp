#include "QtPrinters.h"
#include "TestFiles.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/jpeg/JpegTranscode.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

namespace larkspan {
namespace {

using test::kFixtures;

// Pairs of boxes a photo is decoded for at once: the gallery's defaults, either way round,
// extremes, and boxes that a photo stored sideways turns.
const std::vector<std::vector<QSize>> kBoxPairs = {
    {{120, 120}, {800, 600}}, {{800, 600}, {120, 120}}, {{10, 10}, {2000, 2000}},
    {{300, 40}, {40, 300}},   {{120, 120}, {120, 120}},
};

QImage Fitted(const QString& File, const QSize& Box) {
  QImage Bitmap;
  LoadFittedBitmap(File, Bitmap, Box.width(), Box.height(), false);
  return Bitmap;
}

QImage FittedFromData(const QString& File, const QByteArray& Data, const QSize& Box) {
  QImage Bitmap;
  LoadFittedJpegData(File, Data, Bitmap, Box.width(), Box.height());
  return Bitmap;
}

// An Exif APP1 segment saying the picture is stored turned by Orientation, in big-endian TIFF.
QByteArray ExifSegment(int Orientation) {
  QByteArray Tiff("MM\0*\0\0\0\x08", 8);
  Tiff += QByteArray("\0\x01", 2);                    // one entry
  Tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);  // orientation, short, one value
  Tiff += QByteArray("\0", 1) + char(Orientation) + QByteArray("\0\0", 2);
  Tiff += QByteArray("\0\0\0\0", 4);  // no further IFD
  const QByteArray Payload = QByteArray("Exif\0\0", 6) + Tiff;
  const int Length = static_cast<int>(Payload.size()) + 2;
  return QByteArray("\xFF\xE1", 2) + char(Length >> 8) + char(Length & 0xFF) + Payload;
}

// The same coefficients and markers in the library's standard progressive scans, to have
// progressive files of every kind the fixtures hold. The fixtures are sound: the library's
// default error handling, which ends the program, is enough here.
QByteArray Progressive(const QByteArray& Data) {
  jpeg_decompress_struct In{};
  jpeg_error_mgr InErrors{};
  In.err = jpeg_std_error(&InErrors);
  jpeg_create_decompress(&In);
  jpeg_mem_src(&In, reinterpret_cast<const unsigned char*>(Data.constData()),
               static_cast<unsigned long>(Data.size()));
  for (int App = 0; App < 16; ++App) jpeg_save_markers(&In, JPEG_APP0 + App, 0xFFFF);
  jpeg_read_header(&In, TRUE);
  jvirt_barray_ptr* Coefficients = jpeg_read_coefficients(&In);
  jpeg_compress_struct Out{};
  jpeg_error_mgr OutErrors{};
  Out.err = jpeg_std_error(&OutErrors);
  jpeg_create_compress(&Out);
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
  jpeg_mem_dest(&Out, &Buffer, &Size);
  jpeg_copy_critical_parameters(&In, &Out);
  Out.write_JFIF_header = FALSE;
  Out.write_Adobe_marker = FALSE;
  jpeg_simple_progression(&Out);
  jpeg_write_coefficients(&Out, Coefficients);
  for (jpeg_saved_marker_ptr M = In.marker_list; M != nullptr; M = M->next)
    jpeg_write_marker(&Out, M->marker, M->data, M->data_length);
  jpeg_finish_compress(&Out);
  jpeg_destroy_compress(&Out);
  jpeg_destroy_decompress(&In);
  QByteArray Result(reinterpret_cast<const char*>(Buffer), static_cast<qsizetype>(Size));
  std::free(Buffer);
  return Result;
}

// The same coefficients in the progressive scans of a jpegtran scan script; empty when
// jpegtran fails.
QByteArray WithScans(const QString& Fixture, const char* Script) {
  QTemporaryDir temp;
  const QString script = temp.filePath(QStringLiteral("scans.txt"));
  const QString made = temp.filePath(QStringLiteral("made.jpg"));
  QFile file(script);
  if (!file.open(QIODevice::WriteOnly) || file.write(Script) < 0) return {};
  file.close();
  QProcess jpegtran;
  jpegtran.start(QStringLiteral("jpegtran"),
                 {QStringLiteral("-scans"), script, QStringLiteral("-outfile"), made, Fixture});
  if (!jpegtran.waitForFinished() || jpegtran.exitCode() != 0) return {};
  return ReadWholeFile(made);
}

enum Make { mkAsIs, mkProgressive, mkScans };

// A copy of a fixture in Folder, made progressive when asked (by the library's standard scans,
// or by the scan script Scans), with an orientation tag right after its start marker when
// Orientation is not 0, or after its first scan when Late: there the decoder no longer reads it.
QString Copy(const QString& Folder, const QString& Fixture, Make How, int Orientation,
             const char* Scans = nullptr, bool Late = false) {
  QByteArray Data = ReadWholeFile(kFixtures + u'/' + Fixture);
  if (How == mkProgressive) Data = Progressive(Data);
  if (How == mkScans) Data = WithScans(kFixtures + u'/' + Fixture, Scans);
  if (Data.isEmpty()) ADD_FAILURE() << "cannot make " << Fixture.toStdString();
  if (Orientation != 0) {
    const qsizetype SecondScan = Data.indexOf("\xff\xda", Data.indexOf("\xff\xda") + 2);
    Data.insert(Late ? SecondScan : 2, ExifSegment(Orientation));
  }
  const QString Path =
      Folder + QStringLiteral("/%1-%2").arg(Orientation).arg(Fixture.section(u'/', -1));
  QFile File(Path);
  if (!File.open(QIODevice::WriteOnly) || File.write(Data) != Data.size()) {
    ADD_FAILURE() << Path.toStdString();
  }
  return Path;
}

struct DecodeCase {
  const char* fixture;
  Make how;
  int orientation;    // 0: as the fixture is
  bool transcoded;    // whether decoding once pays and gives the same pixels
  bool late = false;  // the orientation tag comes after the first scan
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.fixture << (c.how == mkProgressive ? " made progressive" : "") << " turned "
      << c.orientation;
}

class DecodeOnceTest : public testing::TestWithParam<DecodeCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    file_ = Copy(temp_.path(), QString::fromLatin1(GetParam().fixture), GetParam().how,
                 GetParam().orientation, nullptr, GetParam().late);
    data_ = ReadWholeFile(file_);
  }

  QTemporaryDir temp_;
  QString file_;
  QByteArray data_;
};

TEST_P(DecodeOnceTest, EveryStreamGivesThePixelsOfTheFile) {
  for (const std::vector<QSize>& boxes : kBoxPairs) {
    SCOPED_TRACE(testing::Message() << boxes[0].width() << "x" << boxes[0].height() << " and "
                                    << boxes[1].width() << "x" << boxes[1].height());
    const std::vector<QByteArray> streams = TranscodeForBoxes(data_, boxes);
    ASSERT_EQ(!streams.empty(), GetParam().transcoded);
    for (size_t box = 0; box < boxes.size(); ++box) {
      const QImage expected = Fitted(file_, boxes[box]);
      EXPECT_TRUE(FittedFromData(file_, data_, boxes[box]) == expected);
      if (!streams.empty()) {
        EXPECT_TRUE(FittedFromData(file_, streams[box], boxes[box]) == expected);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodeOnceTest,
    testing::Values(DecodeCase{"photos/FreshFlower.jpg", mkAsIs, 0, true},
                    DecodeCase{"photos/GreenMeadow.jpg", mkAsIs, 0, true},
                    DecodeCase{"photos/FreshFlower.jpg", mkAsIs, 6, true},
                    DecodeCase{"photos/FreshFlower.jpg", mkAsIs, 3, true},
                    DecodeCase{"photos/GreenMeadow.jpg", mkAsIs, 8, true},
                    DecodeCase{"jpeg-variants/progressive.jpg", mkAsIs, 0, true},
                    DecodeCase{"jpeg-variants/progressive.jpg", mkAsIs, 5, true},
                    DecodeCase{"jpeg-variants/progressive.jpg", mkAsIs, 6, true, true},
                    DecodeCase{"jpeg-variants/gray.jpg", mkProgressive, 0, true},
                    DecodeCase{"jpeg-variants/cmyk.jpg", mkProgressive, 0, true},
                    DecodeCase{"jpeg-variants/rgb-colorspace.jpg", mkProgressive, 0, true},
                    DecodeCase{"jpeg-variants/subsample422.jpg", mkProgressive, 0, true},
                    DecodeCase{"jpeg-variants/subsample444.jpg", mkProgressive, 7, true},
                    DecodeCase{"jpeg-variants/arithmetic.jpg", mkProgressive, 0, true},
                    DecodeCase{"jpeg-variants/restart.jpg", mkProgressive, 0, true},
                    DecodeCase{"jpeg-variants/one-pixel.jpg", mkProgressive, 0, true},
                    DecodeCase{"jpeg-variants/elongated-4800x19.jpg", mkProgressive, 0, true},
                    DecodeCase{"jpeg-variants/plasma-1601x1200.jpg", mkProgressive, 0, true},
                    // Cut short: the decoder smooths the blocks it lacks the last scans of.
                    DecodeCase{"jpeg-variants/truncated-progressive.jpg", mkAsIs, 0, false},
                    // Baseline files: decoding each box from the file costs no more.
                    DecodeCase{"jpeg-variants/arithmetic.jpg", mkAsIs, 0, false},
                    DecodeCase{"jpeg-variants/cmyk.jpg", mkAsIs, 0, false},
                    DecodeCase{"photos/Aqua.jpg", mkAsIs, 6, false}));

// ---- Thumbnails from the DC scans alone ----------------------------------------------------

struct DcScansCase {
  const char* fixture;
  Make how;
  int orientation;
  QSize box;
  bool served;                  // whether the DC scans alone serve the box
  const char* scans = nullptr;  // the jpegtran scan script, for mkScans
  bool late = false;            // the orientation tag comes after the first scan
};

void PrintTo(const DcScansCase& c, std::ostream* os) {
  *os << c.fixture << (c.how == mkProgressive ? " made progressive" : "")
      << (c.how == mkScans ? " with the scans " : "") << (c.scans ? c.scans : "") << " turned "
      << c.orientation << " in " << c.box.width() << "x" << c.box.height();
}

class DcScansTest : public testing::TestWithParam<DcScansCase> {};

TEST_P(DcScansTest, GiveThePixelsOfTheWholeFile) {
  const DcScansCase& c = GetParam();
  QTemporaryDir temp;
  const QString file =
      Copy(temp.path(), QString::fromLatin1(c.fixture), c.how, c.orientation, c.scans, c.late);
  const QByteArray data = ReadWholeFile(file);
  const QByteArray stream = DcScansForBox(data, c.box);
  ASSERT_EQ(!stream.isEmpty(), c.served);
  if (c.served) {
    EXPECT_TRUE(DcScansMayServe(data, c.box));
    EXPECT_LT(stream.size() * 2, data.size());
    EXPECT_TRUE(FittedFromData(file, stream, c.box) == Fitted(file, c.box));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DcScansTest,
    testing::Values(
        // Chroma halved across only: every component's blocks become single pixels at 1/8.
        DcScansCase{"photos/Elephants_3840x2160.jpg", mkAsIs, 0, {120, 120}, true},
        DcScansCase{"photos/Elephants_3840x2160.jpg", mkAsIs, 6, {120, 120}, true},
        DcScansCase{"photos/Elephants_3840x2160.jpg", mkAsIs, 6, {120, 120}, true, nullptr, true},
        DcScansCase{"jpeg-variants/subsample422.jpg", mkProgressive, 0, {10, 10}, true},
        DcScansCase{"jpeg-variants/subsample444.jpg", mkProgressive, 0, {20, 20}, true},
        DcScansCase{"jpeg-variants/gray.jpg", mkProgressive, 0, {10, 10}, true},
        DcScansCase{"jpeg-variants/cmyk.jpg", mkProgressive, 0, {10, 10}, false},
        DcScansCase{"jpeg-variants/restart.jpg", mkProgressive, 0, {10, 10}, false},
        DcScansCase{"jpeg-variants/rgb-colorspace.jpg", mkProgressive, 8, {10, 10}, true},
        // Decoded at 1/4 or 1/2: the blocks keep more than one pixel.
        DcScansCase{"photos/Elephants_3840x2160.jpg", mkAsIs, 0, {800, 600}, false},
        DcScansCase{"jpeg-variants/subsample444.jpg", mkProgressive, 0, {200, 200}, false},
        // Chroma halved both ways is decoded at 2 x 2 per block at 1/8.
        DcScansCase{"photos/FreshFlower.jpg", mkAsIs, 0, {120, 120}, false},
        DcScansCase{"jpeg-variants/truncated-progressive.jpg", mkAsIs, 0, {10, 10}, false},
        DcScansCase{"jpeg-variants/subsample422.jpg", mkAsIs, 0, {10, 10}, false},
        // The decoder smooths the blocks of a component whose coefficients 1 to 9 were not all
        // sent to the last bit, its DC values included when none of them came: the DC scans
        // serve only when every component's first ten coefficients are complete.
        DcScansCase{
            "jpeg-variants/subsample444.jpg", mkScans, 0, {20, 20}, false, "0 1 2: 0 0 0 0;"},
        DcScansCase{"jpeg-variants/gray.jpg", mkScans, 0, {10, 10}, false, "0: 0 0 0 0;"},
        DcScansCase{"jpeg-variants/subsample444.jpg",
                    mkScans,
                    0,
                    {20, 20},
                    false,
                    "0 1 2: 0 0 0 0; 0: 1 63 0 0;"},
        DcScansCase{"jpeg-variants/gray.jpg",
                    mkScans,
                    0,
                    {10, 10},
                    true,
                    "0: 0 0 0 0; 0: 1 5 0 0; 0: 6 63 0 0;"},
        DcScansCase{"jpeg-variants/gray.jpg",
                    mkScans,
                    0,
                    {10, 10},
                    false,
                    "0: 0 0 0 0; 0: 1 5 0 0; 0: 6 63 0 1;"},
        DcScansCase{"jpeg-variants/subsample444.jpg",
                    mkScans,
                    0,
                    {20, 20},
                    false,
                    "0 1 2: 0 0 0 0; 0: 1 63 0 1; 1: 1 63 0 1; 2: 1 63 0 1;"},
        DcScansCase{"jpeg-variants/subsample444.jpg",
                    mkScans,
                    0,
                    {20, 20},
                    false,
                    "0 1 2: 0 0 0 1; 0: 1 9 0 0; 1: 1 9 0 0; 2: 1 9 0 0;"},
        DcScansCase{"jpeg-variants/subsample444.jpg",
                    mkScans,
                    0,
                    {20, 20},
                    true,
                    "0 1 2: 0 0 0 0; 0: 1 9 0 0; 1: 1 9 0 0; 2: 1 9 0 0;"},
        DcScansCase{"jpeg-variants/subsample444.jpg",
                    mkScans,
                    0,
                    {20, 20},
                    true,
                    "0 1 2: 0 0 0 1; 0: 1 9 0 0; 1: 1 9 0 0; 2: 1 9 0 0; 0 1 2: 0 0 1 0;"},
        DcScansCase{"jpeg-variants/subsample444.jpg",
                    mkScans,
                    0,
                    {20, 20},
                    true,
                    "0 1 2: 0 0 0 0; 0: 1 9 0 0; 1: 1 9 0 0; 2: 1 9 0 0; 0: 10 63 0 2;"},
        DcScansCase{"jpeg-variants/gray.jpg",
                    mkScans,
                    0,
                    {10, 10},
                    true,
                    "0: 0 0 0 1; 0: 1 9 0 0; 0: 0 0 1 0;"}));

TEST(DcScans, TheHeaderTellsWhenTheyCannotServe) {
  QTemporaryDir temp;
  const struct {
    const char* fixture;
    Make how;
    QSize box;
  } cases[] = {
      {"photos/Elephants_3840x2160.jpg", mkAsIs, {800, 600}},         // decoded at 1/4
      {"photos/FreshFlower.jpg", mkAsIs, {120, 120}},                 // chroma at 2 x 2
      {"jpeg-variants/subsample422.jpg", mkAsIs, {10, 10}},           // baseline
      {"jpeg-variants/subsample444.jpg", mkProgressive, {200, 200}},  // decoded at 1/2
      {"jpeg-variants/not-a-jpeg.jpg", mkAsIs, {10, 10}},
      {"jpeg-variants/header-only.jpg", mkAsIs, {10, 10}},
  };
  for (const auto& c : cases) {
    const QByteArray data =
        ReadWholeFile(Copy(temp.path(), QString::fromLatin1(c.fixture), c.how, 0));
    EXPECT_FALSE(DcScansMayServe(data, c.box)) << c.fixture;
  }
  EXPECT_FALSE(DcScansMayServe(QByteArray(), {10, 10}));
}

TEST(DecodeOnce, ABoxDecodedAtOneEighthKeepsOnlyWhatItReads) {
  // 3840 x 2160 with chroma halved across: at 1/8 for 120 x 120 every block of every
  // component becomes one pixel, at 1/4 for 800 x 600 each needs all its coefficients.
  const QByteArray data =
      ReadWholeFile(kFixtures + QStringLiteral("/photos/Elephants_3840x2160.jpg"));
  const std::vector<QByteArray> streams = TranscodeForBoxes(data, {{120, 120}, {800, 600}});
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_LT(streams[0].size() * 10, streams[1].size());
}

}  // namespace
}  // namespace larkspan
