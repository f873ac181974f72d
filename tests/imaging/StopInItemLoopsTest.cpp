// A stop (the run's Cancel or a stop signal) ends a walk over a file's chunks, tags or pages
// between two of its reads: a file of a hundred thousand items is not walked to its end.

#include "PictureHelpers.h"
#include "imaging/HeifPicture.h"
#include "imaging/LocationData.h"
#include "imaging/PluginMetadata.h"
#include "support/StopToken.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <functional>

namespace larkspan {
namespace {

constexpr int kItems = 20000;
constexpr int kReadsBeforeStop = 50;

QByteArray StopBe32(quint32 Value) {
  QByteArray Bytes(4, '\0');
  qToBigEndian(Value, Bytes.data());
  return Bytes;
}

QByteArray StopLe32(quint32 Value) {
  QByteArray Bytes(4, '\0');
  qToLittleEndian(Value, Bytes.data());
  return Bytes;
}

// A PNG of one pixel whose pixels follow kItems empty ancillary chunks.
QByteArray ManyChunkPng() {
  QByteArray Png("\x89PNG\r\n\x1a\n", 8);
  Png += picture_test::PngChunk("IHDR",
                                StopBe32(1) + StopBe32(1) + QByteArray("\x08\x02\x00\x00\x00", 5));
  for (int I = 0; I < kItems; ++I) Png += picture_test::PngChunk("roOm", {});
  return Png + picture_test::PngChunk("IEND", {});
}

// A WebP whose RIFF holds kItems empty chunks.
QByteArray ManyChunkWebp() {
  QByteArray Chunks;
  for (int I = 0; I < kItems; ++I) Chunks += QByteArray("JUNK") + StopLe32(0);
  return QByteArray("RIFF") + StopLe32(static_cast<quint32>(Chunks.size() + 4)) + "WEBP" + Chunks;
}

// A little-endian TIFF of kItems empty directories, each linking the next.
QByteArray ManyPageTiff() {
  QByteArray Tiff = QByteArray("II*\0", 4) + StopLe32(8);
  for (int I = 0; I < kItems; ++I) {
    const quint32 Next = I + 1 < kItems ? static_cast<quint32>(Tiff.size() + 6) : 0;
    Tiff += QByteArray(2, '\0') + StopLe32(Next);
  }
  return Tiff;
}

// The file's bytes, read through a device that asks the stop of its thread's token at its
// kReadsBeforeStop-th read and counts the reads made after that.
class StoppingDevice : public QBuffer {
 public:
  StoppingDevice(const QByteArray& Bytes, TStopToken& Stop) : Stop_(Stop) {
    setData(Bytes);
    open(QIODevice::ReadOnly);
  }
  int ReadsAfterStop() const { return Reads_ - kReadsBeforeStop; }

 protected:
  qint64 readData(char* Data, qint64 Most) override {
    if (++Reads_ == kReadsBeforeStop) Stop_.Request();
    return QBuffer::readData(Data, Most);
  }

 private:
  TStopToken& Stop_;
  int Reads_ = 0;
};

TEST(StopInItemLoops, EndsTheWalkWithinOneReadOfTheStop) {
  const struct {
    const char* Name;
    QByteArray Bytes;
    std::function<void(QIODevice&)> Walk;
  } Cases[] = {
      {"PNG chunk bounds", ManyChunkPng(), [](QIODevice& File) { PngChunkProblem(File); }},
      {"PNG metadata", ManyChunkPng(), [](QIODevice& File) { ReadPngMetadata(File); }},
      {"WebP chunk bounds", ManyChunkWebp(), [](QIODevice& File) { WebpChunkProblem(File); }},
      {"WebP metadata", ManyChunkWebp(), [](QIODevice& File) { ReadWebpMetadata(File); }},
      {"TIFF pages", ManyPageTiff(), [](QIODevice& File) { TiffChunkProblem(File); }},
      {"PNG location", ManyChunkPng(),
       [](QIODevice& File) { CarriesLocation(File, QStringLiteral("many.png")); }},
      {"WebP location", ManyChunkWebp(),
       [](QIODevice& File) { CarriesLocation(File, QStringLiteral("many.webp")); }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TStopToken Stop;
    const TStopScope Scope(Stop);
    StoppingDevice File(Case.Bytes, Stop);
    EXPECT_THROW(Case.Walk(File), TStopped);
    EXPECT_LE(File.ReadsAfterStop(), 1);
  }
}

// The HEIF check asks for the stop at each box, entry and image it walks: one asked before the
// walk ends it before any verdict on the file.
TEST(StopInItemLoops, EndsTheHeifCheck) {
  QFile Fixture(QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/heif/exif-rotated.heic"));
  ASSERT_TRUE(Fixture.open(QIODevice::ReadOnly));
  QBuffer File;
  File.setData(Fixture.readAll());
  File.open(QIODevice::ReadOnly);
  TStopToken Stop;
  const TStopScope Scope(Stop);
  EXPECT_NO_THROW(CheckHeifBoxes(File, QStringLiteral("rotated.heic"), true));
  Stop.Request();
  EXPECT_THROW(CheckHeifBoxes(File, QStringLiteral("rotated.heic"), true), TStopped);
}

// A copy ends between two of its blocks: the blocks handed over after the stop are bounded.
TEST(StopInItemLoops, EndsACopyBetweenBlocks) {
  constexpr int kBlocks = 40;
  constexpr int kBlocksBeforeStop = 3;
  TStopToken Stop;
  const TStopScope Scope(Stop);
  QBuffer File;
  File.setData(QByteArray(kBlocks * kCopyBlockBytes, 'x'));
  File.open(QIODevice::ReadOnly);
  int Blocks = 0;
  const auto Write = [&](const char*, qint64) {
    if (++Blocks == kBlocksBeforeStop) Stop.Request();
  };
  EXPECT_THROW(CopyPhotoData(File, QStringLiteral("big.bin"), false, Write), TStopped);
  EXPECT_LE(Blocks - kBlocksBeforeStop, 1);
}

// Without a stop the same files are walked to their end.
TEST(StopInItemLoops, WithoutAStopEveryItemIsRead) {
  TStopToken Stop;
  const TStopScope Scope(Stop);
  QBuffer File;
  File.setData(ManyChunkPng());
  File.open(QIODevice::ReadOnly);
  EXPECT_EQ(PngChunkProblem(File), QString());
  EXPECT_FALSE(Stop.Requested());
}

}  // namespace
}  // namespace larkspan
