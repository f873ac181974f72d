// Photos tagged with a colour profile through the whole publisher: the thumbnails and resized
// photos are converted (the very files SaveResizedJpeg makes of them one by one, which
// imaging_TaggedPhotoRoutesTest checks against jpgicc), and copies stay the user's bytes.

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "ReliabilityHelpers.h"
#include "imaging/ImageMaker.h"

namespace larkspan::reliability {
namespace {

// A fixture and the path of the ICC profile file to be embedded in it.
struct TTaggedPicture {
  const char* Fixture;
  const char* Profile;
};

// Tags the photos, publishes them once with --resize and once without, then compares the files by
// their bytes. The profiles and exiftool must be installed on the system.
TEST(TaggedColours, ImagesAreConvertedAndCopiesKeepTheirBytes) {
  QTemporaryDir Temp;
  const QString Root = Temp.path();
  const QByteArray Program = MakeProgramFolder(QFile::encodeName(Root + "/program"),
                                               {{"Amber.css", "body { background: #fb0; }\n"}});
  test::MustMakeFolder(Root + "/logs");
  test::MustMakeFolder(Root + "/photos");
  // A progressive photo (decoded once into a stream per box) and a baseline one.
  const TTaggedPicture Photos[] = {
      {"photos/FreshFlower.jpg", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"},
      {"photos/Aqua.jpg", "/usr/share/color/icc/ghostscript/rommrgb.icc"}};
  const QByteArray Exiftool = QFile::encodeName(QStandardPaths::findExecutable("exiftool"));
  ASSERT_FALSE(Exiftool.isEmpty()) << "exiftool (libimage-exiftool-perl) is needed";
  QList<QByteArray> Sources;
  for (const TTaggedPicture& Photo : Photos) {
    // Numbered from 1 in the order of the arguments, as the gallery numbers its images: the second
    // photo is photos/2.jpg, Sources[1] and images/2.jpeg.
    const QString Tagged = Root + QStringLiteral("/photos/%1.jpg").arg(Sources.size() + 1);
    // With "<=" exiftool takes the tag's value from the named file, and -o writes a new photo, so
    // the fixture stays untagged for the comparison below.
    const TOutcome Tagging =
        RunToEnd(Exiftool,
                 {"-q", QByteArray("-ICC_Profile<=") + Photo.Profile, "-o",
                  QFile::encodeName(Tagged), QFile::encodeName(Fixture(Photo.Fixture))},
                 Root + "/logs");
    ASSERT_EQ(Tagging.Status, 0) << Tagging.Err.toStdString();
    Sources << QFile::encodeName(Tagged);
  }
  const QString Resized = Root + "/resized";
  const QString Copied = Root + "/copied";
  // The same sources go into two galleries that differ only in --resize.
  for (const QString& Dest : {Resized, Copied}) {
    QList<QByteArray> Arguments{"--yes", "--dest", QFile::encodeName(Dest)};
    if (Dest == Resized) Arguments << "--resize";
    const TOutcome Outcome = RunToEnd(Program, Arguments + Sources, Root + "/logs");
    ASSERT_EQ(Outcome.Status, 0) << Outcome.Err.toStdString();
  }

  for (int Number = 1; Number <= static_cast<int>(std::size(Photos)); ++Number) {
    const QString Source = QFile::decodeName(Sources[Number - 1]);
    const QString Original = Fixture(Photos[Number - 1].Fixture);
    // The box and JPEG quality expected of each folder; they must match what the publisher uses,
    // or the bytes differ.
    const struct {
      const char* Folder;
      int Width, Height, Quality;
    } Images[] = {{"thumbs", 120, 120, 70}, {"images", 800, 600, 80}};
    for (const auto& Image : Images) {
      const QString Made = Resized + QStringLiteral("/%1/%2.jpeg").arg(Image.Folder).arg(Number);
      const auto Alone = [&](const QString& From) {
        return ResizedJpegData(From, Image.Width, Image.Height,
                               static_cast<std::uint8_t>(Image.Quality));
      };
      EXPECT_TRUE(test::FileBytes(Made) == Alone(Source)) << Made.toStdString();
      // The untagged original goes through the same resizing as a control. Were the profile
      // ignored, both results could be equal and the check above would still pass.
      EXPECT_FALSE(test::FileBytes(Made) == Alone(Original)) << "unconverted" << Made.toStdString();
    }
    const QString Copy = Copied + QStringLiteral("/images/%1.jpeg").arg(Number);
    // Compared with the tagged source, not the fixture, so the embedded profile must survive in
    // the copy as well.
    EXPECT_TRUE(test::FileBytes(Copy) == test::FileBytes(Source)) << Copy.toStdString();
  }
}

}  // namespace
}  // namespace larkspan::reliability
