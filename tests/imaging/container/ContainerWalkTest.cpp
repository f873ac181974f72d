// The containers' walkers: each walks a file's chunks or pages within its limits, reads no
// further than the container declares, and refuses a file beyond a limit instead of stopping
// short, with the reads it took counted.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

#include "imaging/container/Chunks.h"
#include "imaging/container/ContainerRead.h"
#include "imaging/container/Inflate.h"
#include "imaging/container/TiffPages.h"

namespace larkspan {
namespace {

// A device over bytes that counts the reads asked of it.
class TCountingBuffer : public QBuffer {
 public:
  explicit TCountingBuffer(const QByteArray& Bytes) {
    setData(Bytes);
    open(QIODevice::ReadOnly);
  }
  int Reads() const { return Reads_; }

 protected:
  qint64 readData(char* Data, qint64 Most) override {
    ++Reads_;
    return QBuffer::readData(Data, Most);
  }

 private:
  int Reads_ = 0;
};

QByteArray Le32(quint32 Value) {
  QByteArray Bytes(4, '\0');
  qToLittleEndian(Value, Bytes.data());
  return Bytes;
}

QByteArray PngOfChunks(int Empty) {
  QByteArray Png = kPngSignature;
  for (int I = 0; I < Empty; ++I) Png += PngChunkBytes("roOm", {});
  return Png + PngChunkBytes("IEND", {});
}

QByteArray RiffOfChunks(int Empty) {
  QByteArray Chunks;
  for (int I = 0; I < Empty; ++I) Chunks += RiffChunkBytes("JUNK", {});
  return "RIFF" + Le32(static_cast<quint32>(Chunks.size() + 4)) + "WEBP" + Chunks;
}

// Walks every chunk; the count walked, or -1 when the walk refused the file.
template <typename TWalker>
int Walked(TWalker& Walker) {
  TChunk Chunk;
  int Count = 0;
  try {
    while (Walker.Next(Chunk)) ++Count;
  } catch (const TContainerRefused&) {
    return -1;
  }
  return Count;
}

// At the limit a file is walked whole; one chunk more is refused, after as many reads as
// chunks, not the rest of the file.
TEST(ContainerWalk, ChunkWalksRefuseBeyondTheirLimit) {
  for (const int Chunks : {kMaxChunks, kMaxChunks + 1}) {
    SCOPED_TRACE(Chunks);
    const bool Refused = Chunks > kMaxChunks;
    TCountingBuffer Png(PngOfChunks(Chunks));
    TPngChunkWalker PngWalker(Png);
    EXPECT_EQ(Walked(PngWalker), Refused ? -1 : Chunks);
    EXPECT_LE(Png.Reads(), kMaxChunks + 3);
    TCountingBuffer Riff(RiffOfChunks(Chunks));
    TRiffChunkWalker RiffWalker(Riff, "WEBP");
    EXPECT_EQ(Walked(RiffWalker), Refused ? -1 : Chunks);
    EXPECT_LE(Riff.Reads(), kMaxChunks + 3);
  }
  try {
    QBuffer Png;
    Png.setData(PngOfChunks(kMaxChunks + 1));
    Png.open(QIODevice::ReadOnly);
    TPngChunkWalker Walker(Png);
    TChunk Chunk;
    while (Walker.Next(Chunk)) {
    }
    ADD_FAILURE() << "not refused";
  } catch (const TContainerRefused& Refused) {
    EXPECT_EQ(Refused.text(), QStringLiteral("it holds more than 100000 chunks"));
  }
}

// The RIFF walk ends at the RIFF's declared end: what follows is trailing, never a chunk.
TEST(ContainerWalk, RiffWalkStaysInsideItsDeclaredExtent) {
  const QByteArray Riff = RiffOfChunks(2);
  QBuffer File;
  File.setData(Riff + RiffChunkBytes("EXIF", QByteArray(100, 'x')) + QByteArray(1000, '\0'));
  File.open(QIODevice::ReadOnly);
  TRiffChunkWalker Walker(File, "WEBP");
  ASSERT_TRUE(Walker.IsForm());
  EXPECT_EQ(Walker.End(), Riff.size());
  EXPECT_EQ(Walker.Trailing(), 108 + 1000);
  EXPECT_EQ(Walked(Walker), 2);
  QBuffer Other;
  Other.setData(Riff);
  Other.open(QIODevice::ReadOnly);
  EXPECT_FALSE(TRiffChunkWalker(Other, "AVI ").IsForm());
}

// A little-endian TIFF whose directories, at 8 on, each link to the next: Links[i] is the
// index of the directory page i names next, or -1 for none.
QByteArray LinkedTiff(const std::vector<int>& Links) {
  constexpr quint32 kDirectory = 2 + 12 + 4;
  QByteArray Tiff = QByteArray("II*\0", 4) + Le32(8);
  for (const int Link : Links) {
    Tiff += QByteArray("\x01\0\x00\x01\x04\0\x01\0\0\0\x07\0\0\0", 14);  // width 7
    Tiff += Le32(Link < 0 ? 0 : 8 + kDirectory * static_cast<quint32>(Link));
  }
  return Tiff;
}

// Pages are walked through TTiffReader; a loop or more than kMaxTiffPages pages is refused.
TEST(ContainerWalk, TiffWalkRefusesLoopsAndTooManyPages) {
  struct TCase {
    const char* Name;
    std::vector<int> Links;
    int Pages;  // -1: refused
  };
  std::vector<int> Many(kMaxTiffPages + 1);
  for (int I = 0; I < kMaxTiffPages + 1; ++I) Many[I] = I + 1 < kMaxTiffPages + 1 ? I + 1 : -1;
  std::vector<int> Most(Many.begin(), Many.end() - 1);
  Most.back() = -1;
  const TCase Cases[] = {
      {"two pages", {1, -1}, 2},
      {"a loop", {1, 0}, -1},
      {"at the limit", Most, kMaxTiffPages},
      {"beyond the limit", Many, -1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TCountingBuffer File(LinkedTiff(Case.Links));
    TTiffPageWalker Walker(File);
    ASSERT_TRUE(Walker.IsTiff());
    TTiffPage Page;
    int Pages = 0;
    try {
      while (Walker.Next(Page)) {
        ++Pages;
        std::uint16_t Tag = 0;
        TTiffEntry Entry;
        ASSERT_TRUE(Walker.Entry(Page, 0, Tag, Entry));
        EXPECT_EQ(Tag, 256);
        EXPECT_EQ(Walker.Values(Page, Entry), std::vector<std::uint32_t>{7});
      }
    } catch (const TContainerRefused&) {
      Pages = -1;
    }
    EXPECT_EQ(Pages, Case.Pages);
    EXPECT_LE(File.Reads(), 2 * (kMaxTiffPages + 1) + 1);
  }
}

// zlib's one home: a stream inflates whole within kMaxMetadataBytes, a bomb is measured
// without being held, and damage gives nothing.
TEST(ContainerWalk, InflateIsBounded) {
  const QByteArray Text(1000, 't');
  EXPECT_EQ(Inflated(Deflated(Text)), Text);
  const QByteArray Bomb = Deflated(QByteArray(kMaxMetadataBytes + 1, '\0'));
  EXPECT_TRUE(Inflated(Bomb).isEmpty());
  EXPECT_LE(InflatedSize(Bomb, 1000), 1000 + 64 * 1024);
  EXPECT_GT(InflatedSize(Bomb, 1000), 1000);
  EXPECT_TRUE(Inflated(Deflated(Text).left(10)).isEmpty());
  EXPECT_EQ(Crc32("IEND"), 0xAE426082u);
}

}  // namespace
}  // namespace larkspan
