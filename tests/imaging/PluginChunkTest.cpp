// WebP, PNG and TIFF files refused by their chunks and tags before a decoder sees them: too much
// text and metadata, or image data far beyond what the declared pixels need; their normal
// relatives still load, and the libraries' warnings never reach standard error.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>
#include <cstdio>
#include <functional>

#include <unistd.h>
#include <zlib.h>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "TestFiles.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/PluginMetadata.h"

namespace larkspan {
namespace {

using picture_test::Deflated;

using picture_test::PngChunk;

constexpr qint64 kGigabyte = qint64{1} << 30;
constexpr qsizetype kPngHeaderEnd = 8 + 12 + 13;  // signature and IHDR

// A 16 x 16 colour PNG as Qt writes it.
QByteArray SmallPng() {
  QImage Image(16, 16, QImage::Format_RGB32);
  Image.fill(qRgb(200, 40, 90));
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(Image.save(&Buffer, "png"));
  return Bytes;
}

QByteArray WithChunksAfterHeader(const QByteArray& Chunks) {
  const QByteArray Png = SmallPng();
  return Png.left(kPngHeaderEnd) + Chunks + Png.mid(kPngHeaderEnd);
}

QByteArray TextChunks(const char* Type, int Count, const QByteArray& Text) {
  QByteArray Chunks;
  for (int i = 0; i < Count; ++i) Chunks += PngChunk(Type, Text);
  return Chunks;
}

// A chunk header of Type declaring Size bytes; the file is grown to hold them, sparse.
QByteArray ChunkHeaderBigEndian(const char* Type, quint32 Size) {
  QByteArray Header(4, '\0');
  qToBigEndian<quint32>(Size, Header.data());
  return Header + QByteArray(Type, 4);
}

// A 1 x 1 grey TIFF, one byte of pixels at 8, with one more LONG or UNDEFINED entry.
QByteArray TinyTiff(quint16 ExtraTag, quint16 ExtraType, quint32 ExtraItems, quint32 ExtraValue) {
  struct TEntry {
    quint16 Tag;
    quint16 Type;
    quint32 Items;
    quint32 Value;
  };
  const TEntry Entries[] = {{256, 4, 1, 1}, {257, 4, 1, 1},
                            {258, 3, 1, 8}, {259, 3, 1, 1},
                            {262, 3, 1, 1}, {273, 4, 1, 8},
                            {277, 3, 1, 1}, {278, 4, 1, 1},
                            {279, 4, 1, 1}, {ExtraTag, ExtraType, ExtraItems, ExtraValue}};
  QByteArray Tiff("II*\0\x0c\0\0\0\x80\0\0\0", 12);  // the directory at 12, the pixel at 8
  QByteArray Field(12, '\0');
  qToLittleEndian<quint16>(std::size(Entries), Field.data());
  Tiff += Field.left(2);
  for (const TEntry& Entry : Entries) {
    Field.fill('\0');
    qToLittleEndian<quint16>(Entry.Tag, Field.data());
    qToLittleEndian<quint16>(Entry.Type, Field.data() + 2);
    qToLittleEndian<quint32>(Entry.Items, Field.data() + 4);
    if (Entry.Type == 3)
      qToLittleEndian<quint16>(static_cast<quint16>(Entry.Value), Field.data() + 8);
    else
      qToLittleEndian<quint32>(Entry.Value, Field.data() + 8);
    Tiff += Field;
  }
  return Tiff + QByteArray(4, '\0');
}

// RIFF WEBP holding one chunk of Type declaring Size bytes, its first bytes Start.
QByteArray WebpWithChunk(const char* Type, quint32 Size, const QByteArray& Start) {
  QByteArray Riff(4, '\0');
  qToLittleEndian<quint32>(Size + 12, Riff.data());
  QByteArray Length(4, '\0');
  qToLittleEndian<quint32>(Size, Length.data());
  return "RIFF" + Riff + "WEBP" + QByteArray(Type, 4) + Length + Start;
}

// The lossless bitstream's header: signature and 14-bit sides less one, for 16 x 16.
QByteArray Vp8lHeader16() {
  QByteArray Header(5, '\0');
  Header[0] = 0x2f;
  qToLittleEndian<quint32>(15 | 15 << 14, Header.data() + 1);
  return Header;
}

// A little-endian TIFF of two pages, each of the sides given, the first declaring Strip bytes
// of image data: page 2's sides must not raise page 1's bound.
QByteArray TwoPageTiff(quint32 Strip, quint32 SecondSide) {
  const auto Le = [](quint32 Value, int Size) {
    QByteArray Bytes(4, '\0');
    qToLittleEndian<quint32>(Value, Bytes.data());
    return Bytes.left(Size);
  };
  const auto Directory = [&](quint32 Side, quint32 StripBytes, quint32 Next) {
    const quint32 Entries[][2] = {{256, Side}, {257, Side}, {273, 8}, {279, StripBytes}};
    QByteArray Bytes = Le(std::size(Entries), 2);
    for (const auto& [Tag, Value] : Entries)
      Bytes += Le(Tag, 2) + Le(4, 2) + Le(1, 4) + Le(Value, 4);
    return Bytes + Le(Next, 4);
  };
  const QByteArray First = Directory(1, Strip, 0);
  const QByteArray Header = QByteArray("II*\0", 4) + Le(8, 4);
  return Header + Directory(1, Strip, 8 + First.size()) + Directory(SecondSide, 1, 0);
}

struct THostileCase {
  const char* Name;
  std::function<QByteArray()> Bytes;
  qint64 SparseSize;  // the file grown to this many bytes; 0 leaves it as it is
  const char* Reason;
};

class PluginChunkTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Temp_.isValid()); }

  QString Make(const QString& Name, const QByteArray& Data, qint64 SparseSize = 0) {
    const QString Path = Temp_.filePath(Name);
    test::MustWrite(Path, Data);
    if (SparseSize > 0) {
      QFile File(Path);
      EXPECT_TRUE(File.resize(SparseSize)) << Path.toStdString();
    }
    return Path;
  }

  static QString LoadError(const QString& FileName) {
    QImage Bitmap;
    return test::ErrorMessageOf([&] { LoadFittedBitmap(FileName, Bitmap, 200, 200, false); });
  }

 private:
  QTemporaryDir Temp_;
};

const char* const kMetadataReason = "its text and metadata take more than 8 MB";
const char* const kImageDataReason = "is far more than its pixels can need";

TEST_F(PluginChunkTest, HostileFilesAreRefusedNamingThePhoto) {
  const QByteArray Megabyte(1 << 20, 'a');
  const QByteArray Ztxt = QByteArray("Comment\0\0", 9) + Deflated(Megabyte);
  const QByteArray Itxt = QByteArray("Comment\0\1\0\0\0", 12) + Deflated(Megabyte);
  const std::vector<THostileCase> Cases = {
      {"ztxt.png", [&] { return WithChunksAfterHeader(TextChunks("zTXt", 1000, Ztxt)); }, 0,
       kMetadataReason},
      {"itxt.png", [&] { return WithChunksAfterHeader(TextChunks("iTXt", 20, Itxt)); }, 0,
       kMetadataReason},
      {"text.png",
       [&] { return WithChunksAfterHeader(TextChunks("tEXt", 9, "Comment\0" + Megabyte)); }, 0,
       kMetadataReason},
      {"exif.png",
       [] { return SmallPng().left(kPngHeaderEnd) + ChunkHeaderBigEndian("eXIf", kGigabyte); },
       kPngHeaderEnd + 8 + kGigabyte + 4, kMetadataReason},
      {"idat.png",
       [] { return SmallPng().left(kPngHeaderEnd) + ChunkHeaderBigEndian("IDAT", 100 << 20); },
       kPngHeaderEnd + 8 + (100 << 20) + 4, kImageDataReason},
      {"inflating.png",
       [] {
         // Rows of 16 pixels with their filter bytes, then 100 MB more of zeros.
         return WithChunksAfterHeader(PngChunk("IDAT", Deflated(QByteArray(100 << 20, '\0'))));
       },
       0, kImageDataReason},
      {"icc.tif", [] { return TinyTiff(34675, 7, kGigabyte, 4096); }, 4096 + kGigabyte,
       kMetadataReason},
      {"xmp.tif", [] { return TinyTiff(700, 1, 9 << 20, 4096); }, 4096 + (9 << 20),
       kMetadataReason},
      {"fdat.png",
       [] { return SmallPng().left(kPngHeaderEnd) + ChunkHeaderBigEndian("fdAT", 100 << 20); },
       kPngHeaderEnd + 8 + (100 << 20) + 4, kImageDataReason},
      {"anmf.webp",
       [] {
         // A 16 x 16 frame at the origin.
         return WebpWithChunk("ANMF", kGigabyte,
                              QByteArray("\0\0\0\0\0\0\x0f\0\0\x0f\0\0\0\0\0\0", 16));
       },
       20 + kGigabyte, kImageDataReason},
      {"vp8l.webp", [] { return WebpWithChunk("VP8L", kGigabyte, Vp8lHeader16()); }, 20 + kGigabyte,
       kImageDataReason},
      {"exif.webp", [] { return WebpWithChunk("EXIF", kGigabyte, QByteArray()); }, 20 + kGigabyte,
       kMetadataReason},
      // Walks that reach a limit refuse the file rather than leave the rest unchecked: the
      // text bombs behind 100,000 empty chunks.
      {"many-chunks.png",
       [&] {
         return WithChunksAfterHeader(TextChunks("roOm", 100000, {}) +
                                      TextChunks("zTXt", 1000, Ztxt));
       },
       0, "it holds more than 100000 chunks"},
      // One fcTL declaring the largest sides raises no bound of the IDAT picture.
      {"frame-size.png",
       [] {
         QByteArray Frame(26, '\0');
         qToBigEndian<quint32>(0x7fffffff, Frame.data() + 4);
         qToBigEndian<quint32>(0x7fffffff, Frame.data() + 8);
         return SmallPng().left(kPngHeaderEnd) + PngChunk("fcTL", Frame) +
                ChunkHeaderBigEndian("IDAT", 100 << 20);
       },
       kPngHeaderEnd + 38 + 8 + (100 << 20) + 4, kImageDataReason},
      // A lossless header and a gigabyte after the RIFF's declared end.
      {"trailer.webp", [] { return WebpWithChunk("VP8L", 5, Vp8lHeader16()); }, kGigabyte,
       "bytes after its RIFF data"},
      {"second-page.tif", [] { return TwoPageTiff(100 << 20, 16384); }, 0, kImageDataReason},
  };
  for (const THostileCase& Case : Cases) {
    const QString File = Make(QString::fromUtf8(Case.Name), Case.Bytes(), Case.SparseSize);
    const QString Message = LoadError(File);
    EXPECT_TRUE(Message.startsWith(QStringLiteral("The photo %1 cannot be read: ").arg(File)))
        << Case.Name << ": " << Message.toStdString();
    EXPECT_TRUE(Message.contains(QString::fromUtf8(Case.Reason)))
        << Case.Name << ": " << Message.toStdString();
    // The header reads that come before the load stop at the scan too, and the check of every
    // photo before a run tells the same reason.
    EXPECT_FALSE(UprightPictureSize(File).isValid()) << Case.Name;
    EXPECT_EQ(EstimatedLoadingMemory(File), 0) << Case.Name;
    EXPECT_EQ(test::ErrorMessageOf([&] { CheckPictureHeader(File); }), Message) << Case.Name;
  }
}

// Every fixture of the three kinds passes the scan, and files near the bounds still load.
TEST_F(PluginChunkTest, NormalFilesPassTheScanAndLoad) {
  const QString Fixtures = QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/plugin/");
  for (const char* Name :
       {"adobe.png", "alpha.png", "exif-rotated.png", "grey-profile.png", "palette.png",
        "rgb16.png", "rgb8.png", "adobe.webp", "alpha.webp", "animated.webp", "exif-rotated.webp",
        "lossless.webp", "lossy.webp", "adobe.tif", "multipage.tif", "rgb.tif", "rotated.tiff"}) {
    QFile File(Fixtures + QString::fromUtf8(Name));
    ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Name;
    const QString Problem = File.fileName().endsWith(u".png")    ? PngChunkProblem(File)
                            : File.fileName().endsWith(u".webp") ? WebpChunkProblem(File)
                                                                 : TiffChunkProblem(File);
    EXPECT_EQ(Problem, QString()) << Name;
  }
  const QByteArray Text = QByteArray("Comment\0\0", 9) + Deflated(QByteArray(1 << 20, 'a'));
  const QList<QPair<const char*, QByteArray>> Files = {
      {"text.png", WithChunksAfterHeader(TextChunks("zTXt", 7, Text))},
      {"xmp.tif", TinyTiff(700, 1, 7 << 20, 4096) + QByteArray(4096 + (7 << 20), ' ')},
  };
  for (const auto& [Name, Data] : Files) {
    QImage Bitmap;
    LoadFittedBitmap(Make(QString::fromUtf8(Name), Data), Bitmap, 200, 200, false);
    EXPECT_FALSE(Bitmap.isNull()) << Name;
  }
}

// What the process writes on standard error while Action runs.
QByteArray StandardErrorOf(const std::function<void()>& Action) {
  std::fflush(stderr);
  QTemporaryFile Captured;
  EXPECT_TRUE(Captured.open());
  const int Saved = dup(STDERR_FILENO);
  dup2(Captured.handle(), STDERR_FILENO);
  Action();
  std::fflush(stderr);
  dup2(Saved, STDERR_FILENO);
  close(Saved);
  Captured.seek(0);
  return Captured.readAll();
}

// A text chunk whose checksum is wrong: libpng warns of it and drops it; the picture is right.
TEST_F(PluginChunkTest, LibraryWarningsStayOffStandardError) {
  QByteArray Broken = PngChunk("tEXt", QByteArray("Comment\0hello", 13));
  Broken[Broken.size() - 1] = static_cast<char>(Broken[Broken.size() - 1] ^ 0xFF);
  const QString File = Make(QStringLiteral("crc.png"), WithChunksAfterHeader(Broken));
  QImage Bitmap;
  const QByteArray Printed =
      StandardErrorOf([&] { LoadFittedBitmap(File, Bitmap, 200, 200, false); });
  EXPECT_EQ(Printed, QByteArray());
  EXPECT_EQ(Bitmap.size(), QSize(16, 16));
}

}  // namespace
}  // namespace larkspan
