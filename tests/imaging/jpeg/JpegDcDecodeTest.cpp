// The preview's own decoder of a progressive file's DC scans gives the library's pixels for the
// same scans, and leaves to the library whatever it cannot give exactly: damage included.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "ErrorMessage.h"
#include "QtPrinters.h"
#include "RunTool.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureHelpers.h"
#include "imaging/PictureLoader.h"
#include "imaging/jpeg/JpegDcDecode.h"
#include "imaging/jpeg/JpegScans.h"
#include "imaging/jpeg/JpegTranscode.h"

namespace larkspan {
namespace {

constexpr QSize kDcBox{10, 10};  // the crafted pictures decode at 1/8 for it

// DC scans with successive approximation, interleaved, refined after the AC scans.
constexpr const char* kInterleavedRefined =
    "0,1,2: 0-0, 0, 1;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n0,1,2: 0-0, 1, 0;\n";
// DC scans one component each, luma refined twice.
constexpr const char* kSeparateRefined =
    "0: 0-0, 0, 2;\n1: 0-0, 0, 0;\n2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n"
    "2: 1-63, 0, 0;\n0: 0-0, 2, 1;\n0: 0-0, 1, 0;\n";
constexpr const char* kGreyRefined = "0: 0-0, 0, 1;\n0: 1-63, 0, 0;\n0: 0-0, 1, 0;\n";

struct TCraftedCase {
  const char* Sampling;  // cjpeg's -sample, or "grey"
  const char* Scans;     // a scan script, or null for cjpeg's own progression
  const char* Restart;   // cjpeg's -restart, or null
};

void PrintTo(const TCraftedCase& Case, std::ostream* Out) {
  *Out << Case.Sampling << (Case.Scans != nullptr ? " scripted" : "") << " restart "
       << (Case.Restart != nullptr ? Case.Restart : "none");
}

// A progressive JPEG made by cjpeg from a photo cut to an odd size, so that the last MCUs
// are partial.
QByteArray Crafted(const TCraftedCase& Case) {
  QTemporaryDir Temp;
  const QString Source = Temp.filePath(QStringLiteral("source.ppm"));
  const QImage Photo(picture_test::Fixture(QStringLiteral("photos/Garden.jpg")));
  EXPECT_TRUE(Photo.copy(37, 21, 403, 301).save(Source, "PPM"));
  const bool Grey = QByteArray(Case.Sampling) == "grey";
  QStringList Args{QStringLiteral("-quality"), QStringLiteral("92")};
  Args << (Grey ? QStringList{QStringLiteral("-grayscale")}
                : QStringList{QStringLiteral("-sample"), QString::fromLatin1(Case.Sampling)});
  if (Case.Scans != nullptr) {
    QFile Script(Temp.filePath(QStringLiteral("scans.txt")));
    EXPECT_TRUE(Script.open(QIODevice::WriteOnly));
    Script.write(Case.Scans);
    Args << QStringLiteral("-scans") << Script.fileName();
  } else {
    Args << QStringLiteral("-progressive");
  }
  if (Case.Restart != nullptr)
    Args << QStringLiteral("-restart") << QString::fromLatin1(Case.Restart);
  const QString Made = Temp.filePath(QStringLiteral("made.jpg"));
  test::RunTool(QStringLiteral("cjpeg"), Args << QStringLiteral("-outfile") << Made << Source);
  return ReadWholeFile(Made);
}

// The DC planes' picture of Data for the box, as the preview sets the decoder up.
QImage OwnDecode(const QByteArray& Data, QSize Box) {
  TJpegDecoder Decoder(Data);
  Decoder.SelectQuality(true);
  SelectUprightScale(Decoder, TExifOrientation::eoNormal, Box.width(), Box.height());
  return DecodeDcScans(Decoder, Data);
}

// The library's picture of the DC scans written as baseline, as the preview decoded them before.
QImage LibraryDecode(const QByteArray& Data, QSize Box) {
  const QByteArray Stream = DcScansForBox(Data, Box);
  EXPECT_FALSE(Stream.isEmpty()) << "the library's way does not take these DC scans";
  if (Stream.isEmpty()) return {};
  TJpegDecoder Decoder(Stream);
  Decoder.SelectQuality(true);
  SelectUprightScale(Decoder, TExifOrientation::eoNormal, Box.width(), Box.height());
  return Decoder.Decode();
}

class DcDecodeCrafted : public testing::TestWithParam<TCraftedCase> {};

TEST_P(DcDecodeCrafted, GivesTheLibrarysPixels) {
  const QByteArray Data = Crafted(GetParam());
  const QImage Own = OwnDecode(Data, kDcBox);
  ASSERT_FALSE(Own.isNull()) << "the DC planes did not serve";
  EXPECT_EQ(Own.size(), QSize(51, 38));
  EXPECT_EQ(Own, LibraryDecode(Data, kDcBox));
}

INSTANTIATE_TEST_SUITE_P(Scripts, DcDecodeCrafted,
                         testing::Values(TCraftedCase{"1x1", nullptr, nullptr},
                                         TCraftedCase{"2x1", nullptr, "1"},
                                         TCraftedCase{"2x1", kInterleavedRefined, "3B"},
                                         TCraftedCase{"2x1", kSeparateRefined, "2B"},
                                         TCraftedCase{"1x2", kInterleavedRefined, "5B"},
                                         TCraftedCase{"4x1", nullptr, "1B"},
                                         TCraftedCase{"3x1", kSeparateRefined, nullptr},
                                         TCraftedCase{"2x2,2x1,2x1", kInterleavedRefined, "2"},
                                         TCraftedCase{"grey", nullptr, nullptr},
                                         TCraftedCase{"grey", kGreyRefined, "7B"}),
                         [](const testing::TestParamInfo<TCraftedCase>& Info) {
                           return "Case" + std::to_string(Info.index);
                         });

TEST(DcDecodeFixture, GivesTheLibrarysPixelsOfTheLargePhoto) {
  const QByteArray Data =
      ReadWholeFile(picture_test::Fixture(QStringLiteral("photos/Elephants_3840x2160.jpg")));
  const QSize Box(240, 135);
  const QImage Own = OwnDecode(Data, Box);
  ASSERT_FALSE(Own.isNull());
  EXPECT_EQ(Own, LibraryDecode(Data, Box));
}

// Where the blocks are more than one pixel, or the stream is of another kind, the library
// decodes.
TEST(DcDecodeRefusal, LeavesOtherStreamsToTheLibrary) {
  struct {
    const char* Name;
    QSize Box;
  } const Cases[] = {
      {"jpeg-variants/progressive.jpg", kDcBox},   // chroma halved both ways: 2 x 2 a block
      {"jpeg-variants/subsample444.jpg", kDcBox},  // baseline
      {"jpeg-variants/arithmetic.jpg", kDcBox},
      {"photos/Elephants_3840x2160.jpg", {1920, 1080}},  // 1/2
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Data = ReadWholeFile(picture_test::Fixture(QString::fromLatin1(Case.Name)));
    EXPECT_TRUE(OwnDecode(Data, Case.Box).isNull());
  }
}

// A marker segment: the marker, its length, then Body.
QByteArray MarkerSegment(int Marker, const QByteArray& Body) {
  QByteArray Bytes("\xFF", 1);
  Bytes += static_cast<char>(Marker);
  Bytes += static_cast<char>((Body.size() + 2) >> 8);
  Bytes += static_cast<char>((Body.size() + 2) & 0xFF);
  return Bytes + Body;
}

// A Huffman table's bytes after its class and number: the counts of codes of 1 to 16 bits,
// then the symbols, Symbol for each code.
QByteArray HuffmanTable(const std::vector<std::pair<int, int>>& LengthCounts, int Symbol = 0) {
  QByteArray Counts(16, '\0');
  int Total = 0;
  for (const auto& [Length, Count] : LengthCounts) {
    Counts[Length - 1] = static_cast<char>(Count);
    Total += Count;
  }
  return Counts + QByteArray(Total, static_cast<char>(Symbol));
}

// A progressive grey JPEG of 160 x 160 pixels (20 x 20 blocks, one pixel each at 1/8) made byte
// by byte: a DC scan coded with DcTable (a table's bytes as HuffmanTable gives them), then the
// AC scan. With a table of one 1-bit code for 0, each scan's data is one 0 bit a block.
QByteArray ByteBuiltProgressive(const QByteArray& DcTable) {
  const QByteArray NoData(50, '\0');  // 400 blocks, a bit each
  return QByteArray("\xFF\xD8", 2) + MarkerSegment(kDefineQuantisation, '\0' + QByteArray(64, 8)) +
         MarkerSegment(kProgressiveFrame, QByteArray("\x08\x00\xA0\x00\xA0\x01\x01\x11\x00", 9)) +
         MarkerSegment(kDefineHuffman, '\0' + DcTable) +
         MarkerSegment(kDefineHuffman, '\x10' + HuffmanTable({{1, 1}})) +
         MarkerSegment(kStartOfScan, QByteArray("\x01\x01\x00\x00\x00\x00", 6)) + NoData +
         MarkerSegment(kStartOfScan, QByteArray("\x01\x01\x00\x01\x3F\x00", 6)) + NoData +
         QByteArray("\xFF\xD9", 2);
}

// One code of each length 1 to 15, then three of 16 bits: the last of them does not fit.
std::vector<std::pair<int, int>> OverfullAt16Bits() {
  std::vector<std::pair<int, int>> Counts;
  for (int Length = 1; Length < 16; ++Length) Counts.emplace_back(Length, 1);
  Counts.emplace_back(16, 3);
  return Counts;
}

TEST(DcDecodeTables, TakesASoundByteBuiltTable) {
  const QByteArray Data = ByteBuiltProgressive(HuffmanTable({{1, 1}}));
  const QImage Own = OwnDecode(Data, kDcBox);
  ASSERT_FALSE(Own.isNull()) << "the DC planes did not serve";
  EXPECT_EQ(Own.size(), QSize(20, 20));
  EXPECT_EQ(Own, LibraryDecode(Data, kDcBox));
}

// A DC table the library refuses is refused whole before the lookup is filled: codes beyond
// their length would have been entered past its end. The preview then raises the library's
// error, as the whole picture's load does.
TEST(DcDecodeTables, RefusesMalformedTablesBeforeFillingTheLookup) {
  struct {
    const char* What;
    QByteArray Table;
  } const Cases[] = {
      {"200 one-bit codes", HuffmanTable({{1, 200}})},
      {"three one-bit codes", HuffmanTable({{1, 3}})},
      {"five two-bit codes", HuffmanTable({{2, 5}})},
      {"nine-bit codes beyond their length", HuffmanTable({{7, 127}, {8, 1}, {9, 3}})},
      {"a 16-bit code beyond its length", HuffmanTable(OverfullAt16Bits())},
      {"257 codes", HuffmanTable({{9, 255}, {10, 2}})},
      {"a symbol of 16 bits of difference", HuffmanTable({{1, 1}}, 16)},
      {"fewer symbols than codes", HuffmanTable({{1, 1}, {2, 2}}).chopped(1)},
  };
  QTemporaryDir Temp;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const QByteArray Data = ByteBuiltProgressive(Case.Table);
    // The library refuses some of them at the header already.
    test::ErrorMessageOf([&] { EXPECT_TRUE(OwnDecode(Data, kDcBox).isNull()); });
    const QString Path = Temp.filePath(QStringLiteral("tables.jpg"));
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(Data);
    File.close();
    const std::atomic<bool> Never{false};
    QImage Picture;
    const QString Preview = test::ErrorMessageOf(
        [&] { LoadPreviewBitmap(Path, Picture, kDcBox.width(), kDcBox.height(), Never); });
    EXPECT_NE(Preview, QStringLiteral("(no error)"));
    EXPECT_EQ(Preview, test::ErrorMessageOf([&] {
                LoadFittedBitmap(Path, Picture, kDcBox.width(), kDcBox.height(), false);
              }));
  }
}

// The first DC scan's entropy-coded data: from after its header to its end.
TJpegSegment FirstDcScan(const QByteArray& Data) {
  TJpegSegmentReader Reader(Data);
  TJpegSegment Segment;
  while (Reader.Next(Segment)) {
    if (Segment.Marker == kStartOfScan && Segment.Ss == 0) return Segment;
  }
  ADD_FAILURE() << "no DC scan";
  return {};
}

qsizetype DataStart(const QByteArray& Data, const TJpegSegment& Scan) {
  return Scan.Start + 2 +
         (static_cast<uchar>(Data[Scan.Start + 2]) << 8 | static_cast<uchar>(Data[Scan.Start + 3]));
}

QByteArray RenumberRestart(QByteArray Data) {
  const TJpegSegment Scan = FirstDcScan(Data);
  const qsizetype Marker = Data.indexOf(QByteArrayView("\xFF\xD0", 2), DataStart(Data, Scan));
  EXPECT_TRUE(Marker > 0 && Marker < Scan.End);
  Data[Marker + 1] = '\xD3';
  return Data;
}

QByteArray CutScanShort(QByteArray Data) {
  const TJpegSegment Scan = FirstDcScan(Data);
  const qsizetype Begin = DataStart(Data, Scan);
  return Data.remove(Begin + (Scan.End - Begin) / 2, (Scan.End - Begin) / 2);
}

// All ones: no Huffman code is, so the library meets a bad code.
QByteArray BadCodes(QByteArray Data) {
  const TJpegSegment Scan = FirstDcScan(Data);
  const qsizetype Begin = DataStart(Data, Scan);
  for (qsizetype At = Begin + 4; At + 1 < Begin + 40; At += 2) {
    Data[At] = '\xFF';
    Data[At + 1] = '\x00';
  }
  return Data;
}

QByteArray Truncated(QByteArray Data) {
  const TJpegSegment Scan = FirstDcScan(Data);
  return Data.left(Scan.End - 10);
}

// Damaged DC scans are not decoded by the DC planes: the preview is the library's decode of
// the whole file, which tells the damage, as before.
TEST(DcDecodeDamage, LeavesDamageToTheLibrary) {
  struct {
    const char* What;
    QByteArray (*Damage)(QByteArray);
  } const Cases[] = {
      {"restart marker renumbered", RenumberRestart},
      {"scan cut short", CutScanShort},
      {"bad Huffman codes", BadCodes},
      {"file truncated", Truncated},
  };
  const QByteArray Sound = Crafted({"2x1", nullptr, "1B"});
  ASSERT_FALSE(OwnDecode(Sound, kDcBox).isNull());
  QTemporaryDir Temp;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const QByteArray Damaged = Case.Damage(Sound);
    EXPECT_TRUE(OwnDecode(Damaged, kDcBox).isNull());
    const QString Path = Temp.filePath(QStringLiteral("damaged.jpg"));
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(Damaged);
    File.close();
    const std::atomic<bool> Never{false};
    QImage Preview;
    QImage Whole;
    EXPECT_TRUE(LoadPreviewBitmap(Path, Preview, kDcBox.width(), kDcBox.height(), Never));
    EXPECT_TRUE(LoadFittedBitmap(Path, Whole, kDcBox.width(), kDcBox.height(), true));
    EXPECT_EQ(Preview, Whole);
  }
}

}  // namespace
}  // namespace larkspan
