/*
 * Builds small tagged photos with command-line tools and reads their metadata back through
 * exiftool. Both readers ask exiftool for the same listing and share one test of what a location
 * line is, so what one counts as location the other leaves out.
 */
#include "LocationHelpers.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <algorithm>

namespace larkspan::test {

namespace {

const QStringList kOtherTags = {"-Make=Larkspan", "-Model=Tester",
                                "-DateTimeOriginal=2024:05:01 10:00:00", "-XMP-dc:Title=Kept"};
const QStringList kLocation = {"-GPSLatitude=48.8583",       "-GPSLatitudeRef=N",
                               "-GPSLongitude=2.2945",       "-GPSLongitudeRef=E",
                               "-XMP:GPSLatitude=48.8583 N", "-XMP:GPSLongitude=2.2945 E"};

// Looks at the whole line, group and value included, so "[GPS]", "[XMP-exif]" and "[Composite]"
// entries are all caught by the name GPS; case matters.
bool IsLocationLine(const QByteArray& Line) {
  return Line.contains("GPS") || Line.contains("Location");
}

// What the file itself is (name, size, dates) and how the metadata was written: Exiv2 writes
// the XMP packet anew, with its own name, and a PNG's or WebP's Exif block in its own byte
// order, every value kept, when it removes a location.
bool IsFileOrWriterLine(const QByteArray& Line) {
  return Line.startsWith("[System]") || Line.startsWith("[ExifTool]") ||
         Line.startsWith("[XMP-x]         XMPToolkit") ||
         Line.startsWith("[File]          ExifByteOrder");
}

}  // namespace

QString KindExtension(TPhotoKind Kind) {
  switch (Kind) {
    case pkJpeg:
      return ".jpg";
    case pkPng:
      return ".png";
    case pkWebp:
      return ".webp";
  }
  return {};
}

void MakeTaggedPhoto(const QString& Path, TPhotoKind Kind, bool Located) {
  // The suffix is added to the full name, so a.png gives a.png.base.png and a PNG photo never
  // collides with its own base.
  const QString Base = Path + ".base.png";
  RunTool("convert", {QStringLiteral(LARKSPAN_FIXTURES_DIR "/jpeg-variants/subsample444.jpg"),
                      "-resize", "64x48", Base});
  switch (Kind) {
    case pkJpeg:
      RunTool("convert", {Base, "-quality", "90", Path});
      break;
    case pkPng:
      RunTool("convert", {Base, Path});
      break;
    case pkWebp:
      RunTool("cwebp", {"-quiet", "-q", "80", Base, "-o", Path});
      break;
  }
  QFile::remove(Base);
  // Tags go in last, onto the finished file, so encoding cannot drop them; -overwrite_original
  // keeps exiftool from leaving a backup beside the photo.
  RunTool("exiftool", QStringList{"-q", "-overwrite_original"} + kOtherTags +
                          (Located ? kLocation : QStringList()) + QStringList{Path});
}

QList<QByteArray> TagsBesidesLocation(const QString& Path) {
  QList<QByteArray> Tags;
  for (const QByteArray& Line : RunTool("exiftool", {"-a", "-G1", "-s", "-n", Path}).split('\n')) {
    if (Line.isEmpty() || IsFileOrWriterLine(Line) || IsLocationLine(Line)) continue;
    Tags.append(Line);
  }
  // Sorted so that lists compare equal when a rewrite only moved tags around; repeated tags,
  // listed because of -a, stay as separate entries.
  std::sort(Tags.begin(), Tags.end());
  return Tags;
}

bool ExiftoolFindsLocation(const QString& Path) {
  const QList<QByteArray> Lines = RunTool("exiftool", {"-a", "-G1", "-s", "-n", Path}).split('\n');
  return std::any_of(Lines.begin(), Lines.end(), IsLocationLine);
}

}  // namespace larkspan::test
