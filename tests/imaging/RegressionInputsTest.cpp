// Inputs kept from fuzzing (tests/imaging/regressions, see its README): each must end in a
// clean Error or a sound picture, the one its name says, in both modes, through the preview and
// in several boxes, and through SaveResizedJpeg.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>

#include "QtPrinters.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/base/ExifOrientation.h"
#include "imaging/jpeg/JpegDecode.h"
#include "support/Error.h"

namespace larkspan {
namespace {

QStringList RegressionFiles(const QStringList& Patterns) {
  const QDir Folder(QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/imaging/regressions"));
  QStringList Files;
  for (const QString& Name : Folder.entryList(Patterns, QDir::Files, QDir::Name))
    Files << Folder.filePath(Name);
  return Files;
}

struct TRegressionBox {
  int Width;
  int Height;
};

const TRegressionBox kBoxes[] = {{120, 120}, {800, 600}, {10, 10}, {10, 9999}};

// What a kept input must give, by its name: "jpeg-error-N" that libjpeg error, "too-large" the
// size refusal, "bitmap-not-valid" the damaged bitmap, "smallest", "strip", "tall" and "exif" a
// picture; anything else (a fixed crash) an error or a picture.
enum class TExpected { Error, Picture, Either };

TExpected ExpectedOf(const QString& Name, QString& Message) {
  static const QRegularExpression JpegError(QStringLiteral("^jpeg-error-(\\d+)"));
  const QRegularExpressionMatch Match = JpegError.match(Name);
  if (Match.hasMatch()) {
    Message = QStringLiteral("JPEG error #") + Match.captured(1);
    return TExpected::Error;
  }
  if (Name.contains(QLatin1String("too-large"))) {
    Message = QStringLiteral("The picture ");
    return TExpected::Error;
  }
  if (Name.startsWith(QLatin1String("bitmap-not-valid"))) {
    Message = QStringLiteral("Bitmap image is not valid");
    return TExpected::Error;
  }
  for (const char* Loads : {"smallest", "strip", "tall", "exif"}) {
    if (Name.contains(QLatin1String(Loads))) return TExpected::Picture;
  }
  return TExpected::Either;
}

enum class TLoadWay { Fast, Best, Preview };

// The file through LoadFittedBitmap, fast or best, or through the preview's load, which decodes
// a progressive JPEG's DC scans itself.
void LoadWay(const QString& File, QImage& Bitmap, TRegressionBox Box, TLoadWay Way) {
  const std::atomic<bool> Never{false};
  if (Way == TLoadWay::Preview) {
    LoadPreviewBitmap(File, Bitmap, Box.Width, Box.Height, Never);
  } else {
    LoadFittedBitmap(File, Bitmap, Box.Width, Box.Height, Way == TLoadWay::Fast);
  }
}

// A picture must be Format_BGR888 with sides between 1 and the box's; a failure must leave the
// caller's bitmap as it was.
void ExpectOutcome(const QString& File, TRegressionBox Box, TLoadWay Way) {
  QString Message;
  const TExpected Expected = ExpectedOf(QFileInfo(File).fileName(), Message);
  QImage Bitmap(3, 2, QImage::Format_BGR888);
  Bitmap.fill(Qt::magenta);
  const QImage Before = Bitmap;
  try {
    LoadWay(File, Bitmap, Box, Way);
  } catch (const Error& Failure) {
    EXPECT_NE(Expected, TExpected::Picture) << Failure.message().toStdString();
    EXPECT_TRUE(Failure.message().startsWith(Message)) << Failure.message().toStdString();
    EXPECT_EQ(Bitmap, Before);
    return;
  }
  EXPECT_NE(Expected, TExpected::Error);
  EXPECT_EQ(Bitmap.format(), QImage::Format_BGR888);
  EXPECT_GE(Bitmap.width(), 1);
  EXPECT_LE(Bitmap.width(), Box.Width);
  EXPECT_GE(Bitmap.height(), 1);
  EXPECT_LE(Bitmap.height(), Box.Height);
}

TEST(RegressionInputs, PicturesEndInAnErrorOrASoundPicture) {
  const QStringList Files = RegressionFiles({"*.jpg", "*.bmp", "*.avif"});
  ASSERT_FALSE(Files.isEmpty());
  QTemporaryDir Temp;
  for (const QString& File : Files) {
    SCOPED_TRACE(File.toStdString());
    for (const TRegressionBox& Box : kBoxes) {
      for (const TLoadWay Way : {TLoadWay::Fast, TLoadWay::Best, TLoadWay::Preview})
        ExpectOutcome(File, Box, Way);
    }
    const QString Dest = Temp.filePath(QStringLiteral("out.jpeg"));
    QFile::remove(Dest);
    try {
      SaveResizedJpeg(File, Dest, 120, 120, 70);
    } catch (const Error&) {
      EXPECT_FALSE(QFile::exists(Dest));
      continue;
    }
    TJpegDecoder Written(ReadWholeFile(Dest));
    EXPECT_FALSE(Written.Decode().isNull());
  }
}

// "exif-orientation-N.exif" holds an Exif marker, however odd, that gives orientation N.
TEST(RegressionInputs, ExifMarkersGiveTheirOrientation) {
  static const QRegularExpression Named(QStringLiteral("exif-orientation-(\\d)\\.exif$"));
  const QStringList Files = RegressionFiles({"*.exif"});
  ASSERT_FALSE(Files.isEmpty());
  for (const QString& File : Files) {
    const QByteArray Data = ReadWholeFile(File);
    const TExifOrientation Orientation = ParseExifOrientation(
        reinterpret_cast<const unsigned char*>(Data.constData()), static_cast<size_t>(Data.size()));
    const QRegularExpressionMatch Match = Named.match(File);
    if (Match.hasMatch()) {
      EXPECT_EQ(Orientation, Match.captured(1).toInt()) << File.toStdString();
    } else {
      EXPECT_GE(Orientation, eoNormal) << File.toStdString();
      EXPECT_LE(Orientation, eoRotate270) << File.toStdString();
    }
  }
}

}  // namespace
}  // namespace larkspan
