// Phone photos through the whole publisher: photos tagged with Exif orientations, progressive
// and baseline, come out upright in the gallery, the same files SaveResizedJpeg makes of them
// one by one (whose turning imaging_ExifOrientationTest checks pixel by pixel).

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "ReliabilityHelpers.h"
#include "imaging/ImageMaker.h"
#include "imaging/jpeg/JpegDecode.h"

namespace larkspan::reliability {
namespace {

struct TTagged {
  const char* Fixture;
  int Orientation;
};

TEST(PhonePhotos, GalleryImagesAreUpright) {
  QTemporaryDir Temp;
  const QString Root = Temp.path();
  const QByteArray Program = MakeProgramFolder(QFile::encodeName(Root + "/program"),
                                               {{"Amber.css", "body { background: #fb0; }\n"}});
  test::MustMakeFolder(Root + "/logs");
  test::MustMakeFolder(Root + "/photos");
  // Progressive photos (a small thumbnail of those is made from their DC scans alone) and a
  // baseline one, turned every way that swaps the sides and one that does not.
  const TTagged Photos[] = {{"photos/FreshFlower.jpg", 6},
                            {"photos/GreenMeadow.jpg", 8},
                            {"photos/FreshFlower.jpg", 5},
                            {"photos/Aqua.jpg", 7},
                            {"photos/GreenMeadow.jpg", 3}};
  const QByteArray Exiftool = QFile::encodeName(QStandardPaths::findExecutable("exiftool"));
  ASSERT_FALSE(Exiftool.isEmpty()) << "exiftool (libimage-exiftool-perl) is needed";
  QList<QByteArray> Arguments{"--yes", "--resize", "--dest", QFile::encodeName(Root + "/gallery")};
  for (const TTagged& Photo : Photos) {
    const QString Tagged = Root + QStringLiteral("/photos/%1.jpg").arg(Arguments.size());
    const TOutcome Tagging = RunToEnd(
        Exiftool,
        {"-q", "-Orientation#=" + QByteArray::number(Photo.Orientation), "-o",
         QFile::encodeName(Tagged), QFile::encodeName(Fixture(QString::fromUtf8(Photo.Fixture)))},
        Root + "/logs");
    ASSERT_EQ(Tagging.Status, 0) << Tagging.Err.toStdString();
    Arguments << QFile::encodeName(Tagged);
  }
  const TOutcome Outcome = RunToEnd(Program, Arguments, Root + "/logs");
  ASSERT_EQ(Outcome.Status, 0) << Outcome.Err.toStdString();

  for (int Number = 1; Number <= static_cast<int>(std::size(Photos)); ++Number) {
    const QString Source = QFile::decodeName(Arguments[3 + Number]);
    const struct {
      const char* Folder;
      int Width, Height, Quality;
    } Images[] = {{"thumbs", 120, 120, 70}, {"images", 800, 600, 80}};
    for (const auto& Image : Images) {
      const QString Made =
          Root + QStringLiteral("/gallery/%1/%2.jpeg").arg(Image.Folder).arg(Number);
      const QString Alone = Root + QStringLiteral("/alone.jpeg");
      SaveResizedJpeg(Source, Alone, Image.Width, Image.Height,
                      static_cast<std::uint8_t>(Image.Quality));
      EXPECT_TRUE(test::FileBytes(Made) == test::FileBytes(Alone)) << Made.toStdString();
      // Upright: a photo whose tag swaps the sides is taller than wide.
      const QImage Picture = TJpegDecoder(test::FileBytes(Made)).Decode();
      EXPECT_EQ(Picture.height() > Picture.width(), Photos[Number - 1].Orientation >= 5)
          << Made.toStdString();
    }
  }
}

}  // namespace
}  // namespace larkspan::reliability
