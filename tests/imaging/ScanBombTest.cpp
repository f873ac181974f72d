// Scan bombs: a progressive JPEG whose AC scan is repeated thousands of times makes libjpeg
// walk the whole picture once per scan. Files of more than 100 scans are refused by name,
// in every way the program decodes a JPEG, before the scans past the limit are read.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/jpeg/JpegScans.h"
#include "imaging/jpeg/JpegTranscode.h"
#include "support/Error.h"

namespace larkspan {
namespace {

using test::ErrorMessageOf;

// A small picture made progressive by jpegtran, whose last AC scan is then repeated until the
// file holds Scans scans. libjpeg decodes past the repeats (it only warns of the odd
// progression), walking the whole picture for each.
QByteArray WithScans(int Scans) {
  QTemporaryDir Temp;
  const QString Made = Temp.filePath(QStringLiteral("progressive.jpg"));
  if (!picture_test::RunProgram(
          QStringLiteral("jpegtran"),
          {QStringLiteral("-progressive"), QStringLiteral("-outfile"), Made,
           picture_test::Fixture(QStringLiteral("jpeg-variants/one-pixel.jpg"))}))
    return {};
  const QByteArray Data = ReadWholeFile(Made);
  TJpegSegmentReader Reader(Data);
  TJpegSegment Segment;
  QByteArray LastAcScan;
  qsizetype End = -1;
  int Count = 0;
  while (Reader.Next(Segment)) {
    if (Segment.Marker == 0xD9) End = Segment.Start;
    if (Segment.Marker != 0xDA) continue;
    ++Count;
    if (Segment.Ss != 0) LastAcScan = Data.mid(Segment.Start, Segment.End - Segment.Start);
  }
  if (End < 0 || LastAcScan.isEmpty() || Count > Scans) return {};
  QByteArray Repeats;
  for (int i = Count; i < Scans; ++i) Repeats += LastAcScan;
  return Data.left(End) + Repeats + Data.mid(End);
}

QString TooManyScans(const QString& FileName, int Scans) {
  return QStringLiteral("The picture %1 has too many scans (%2)").arg(FileName).arg(Scans);
}

TEST(ScanBomb, MadeAsAsked) {
  for (const int Scans : {10, 100, 101, 10000}) EXPECT_EQ(CountJpegScans(WithScans(Scans)), Scans);
}

TEST(ScanBomb, AHundredScansLoad) {
  QTemporaryDir Temp;
  const QString File = Temp.filePath(QStringLiteral("hundred.jpg"));
  QFile Out(File);
  ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
  Out.write(WithScans(100));
  Out.close();
  for (const bool Fast : {true, false}) {
    QImage Bitmap;
    LoadFittedBitmap(File, Bitmap, 120, 120, Fast);
    EXPECT_EQ(Bitmap.size(), QSize(1, 1));
  }
}

class ScanBombTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    Data_ = WithScans(GetParam());
    ASSERT_FALSE(Data_.isEmpty());
    File_ = Temp_.filePath(QStringLiteral("bomb.jpg"));
    QFile Out(File_);
    ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
    Out.write(Data_);
  }

  QString Expected() const { return TooManyScans(File_, GetParam()); }

  QTemporaryDir Temp_;
  QString File_;
  QByteArray Data_;
};

TEST_P(ScanBombTest, RefusedByNameInEveryUse) {
  for (const bool Fast : {true, false}) {
    QImage Bitmap(7, 5, QImage::Format_BGR888);
    EXPECT_EQ(ErrorMessageOf([&] { LoadFittedBitmap(File_, Bitmap, 120, 120, Fast); }), Expected());
    EXPECT_EQ(Bitmap.size(), QSize(7, 5));
  }
  QImage Bitmap;
  EXPECT_EQ(ErrorMessageOf([&] { LoadFittedJpegData(File_, Data_, Bitmap, 800, 600); }),
            Expected());
  const QString Dest = Temp_.filePath(QStringLiteral("out.jpeg"));
  EXPECT_EQ(ErrorMessageOf([&] { SaveResizedJpeg(File_, Dest, 800, 600, 80); }), Expected());
  EXPECT_FALSE(QFile::exists(Dest));
}

// The gallery's decode-once paths stop too; the photo's own load then names the file.
TEST_P(ScanBombTest, DecodeOncePathsStop) {
  EXPECT_NE(ErrorMessageOf([&] {
              TranscodeForBoxes(Data_, {{120, 120}, {800, 600}});
            }),
            QStringLiteral("(no error)"));
  EXPECT_TRUE(DcScansForBox(Data_, {10, 10}).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Scans, ScanBombTest, testing::Values(101, 10000));

}  // namespace
}  // namespace larkspan
