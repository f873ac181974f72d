// Where a photo was taken is found in, and removed from, JPEG, PNG and WebP files in memory:
// only the GPS data goes; the image data and every other piece of metadata stay byte for byte.
// The tagged files are made here from a fixture with ImageMagick, cwebp and exiftool, and
// exiftool, an independent reader, checks the results.

#include <gtest/gtest.h>
#include <QMap>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <thread>
#include <vector>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "RunTool.h"
#include "TestFiles.h"
#include "UnknownMakerNote.h"
#include "imaging/LocationData.h"

namespace larkspan {
namespace {

using picture_test::Fixture;
using test::ErrorMessageOf;
using test::FileBytes;
using test::RunTool;

// Every tag exiftool finds, one "[group] name: value" a line.
QByteArray AllTags(const QString& Path) {
  return RunTool("exiftool", {"-a", "-G1", "-s", "-n", Path});
}

// The values of the named tags, "-" for one the file lacks, read in one run of exiftool.
QMap<QString, QByteArray> TagValues(const QString& Path, const QStringList& Names) {
  QStringList Args = {"-f", "-s3"};
  for (const QString& Name : Names) Args << "-" + Name;
  const QList<QByteArray> Values = RunTool("exiftool", Args << Path).trimmed().split('\n');
  QMap<QString, QByteArray> Found;
  for (qsizetype I = 0; I < Names.size() && I < Values.size(); ++I)
    Found[Names[I]] = Values[I].trimmed();
  return Found;
}

// A JPEG's segments before its first scan (APPn, COM, tables), each with its marker; and what
// follows, the image data up to the end.
struct TJpegParts {
  QList<QByteArray> Segments;
  QByteArray ImageData;
};

TJpegParts JpegParts(const QByteArray& File) {
  TJpegParts Parts;
  qsizetype At = 2;
  while (At + 4 <= File.size() && static_cast<uchar>(File[At]) == 0xFF) {
    const uchar Marker = static_cast<uchar>(File[At + 1]);
    if (Marker == 0xDA) break;
    const qsizetype Length = qFromBigEndian<quint16>(File.constData() + At + 2);
    Parts.Segments.append(File.mid(At, 2 + Length));
    At += 2 + Length;
  }
  Parts.ImageData = File.mid(At);
  return Parts;
}

// A JPEG's segments other than the APP1 blocks that hold Exif and XMP, sorted: Exiv2 puts the
// JFIF block first, as the standard asks, and ends the comment with a zero byte, which readers
// drop, so the comment is given by its text.
QList<QByteArray> JpegOtherSegments(const QByteArray& File) {
  QList<QByteArray> Others;
  for (const QByteArray& Segment : JpegParts(File).Segments) {
    const uchar Marker = static_cast<uchar>(Segment[1]);
    if (Marker == 0xFE)
      Others.append("comment " + QByteArray(Segment.mid(4)).replace('\0', ""));
    else if (Marker != 0xE1)
      Others.append(Segment);
  }
  std::sort(Others.begin(), Others.end());
  return Others;
}

// The payload of a PNG's or WebP's chunks of the named kinds, in file order.
QByteArray Chunks(const QByteArray& File, const QList<QByteArray>& Kinds, bool Png) {
  QByteArray Data;
  qsizetype At = Png ? 8 : 12;
  while (At + 8 <= File.size()) {
    const QByteArray Kind = Png ? File.mid(At + 4, 4) : File.mid(At, 4);
    const qsizetype Length = Png ? qFromBigEndian<quint32>(File.constData() + At)
                                 : qFromLittleEndian<quint32>(File.constData() + At + 4);
    if (Kinds.contains(Kind)) Data += Kind + File.mid(At + 8, Length);
    At += 8 + Length + (Png ? 4 : Length % 2);
  }
  return Data;
}

enum TKind { kJpeg, kPng, kWebp };

// The compressed pixels, which stripping must leave alone.
QByteArray ImageData(const QByteArray& File, TKind Kind) {
  switch (Kind) {
    case kJpeg:
      return JpegParts(File).ImageData;
    case kPng:
      return Chunks(File, {"IHDR", "PLTE", "IDAT"}, true);
    case kWebp:
      return Chunks(File, {"VP8 ", "VP8L", "ALPH"}, false);
  }
  return {};
}

// An ICC profile segment, written by hand: exiftool writes only profiles it is given, and the
// machine has none. Its bytes only need to look like a profile's header.
QByteArray IccSegment() {
  QByteArray Profile(200, '\x11');
  qToBigEndian<quint32>(200, Profile.data());
  Profile.replace(36, 4, "acsp");
  const QByteArray Payload = QByteArray("ICC_PROFILE", 12) + "\x01\x01" + Profile;
  QByteArray Segment("\xFF\xE2");
  Segment.resize(4);
  qToBigEndian<quint16>(static_cast<quint16>(Payload.size() + 2), Segment.data() + 2);
  return Segment + Payload;
}

// The metadata every fixture carries besides its location, and must keep.
const QStringList kOtherTags = {"-Make=Larkspan", "-Model=Tester",
                                "-DateTimeOriginal=2024:05:01 10:00:00", "-XMP-dc:Title=Kept"};
const QStringList kExifGps = {"-GPSLatitude=48.8583", "-GPSLatitudeRef=N", "-GPSLongitude=2.2945",
                              "-GPSLongitudeRef=E"};
const QStringList kXmpGps = {"-XMP:GPSLatitude=48.8583 N", "-XMP:GPSLongitude=2.2945 E"};
const QStringList kIptcPlace = {"-XMP-iptcExt:LocationCreatedCity=Paris",
                                "-XMP-iptcExt:LocationShownGPSLatitude=48.8583"};

class LocationDataTest : public ::testing::Test {
 protected:
  // A small picture of the given kind with the other tags and Location written by exiftool;
  // a JPEG carries a comment and an ICC profile as well.
  QString Make(TKind Kind, const QStringList& Location) {
    const QString Base = BasePicture();
    QString Path;
    QStringList Written = kOtherTags + Location;
    if (Kind == kJpeg) {
      Path = Dir_.filePath(QString("photo%1.jpg").arg(++Count_));
      RunTool("convert", {Base, "-quality", "90", Path});
      QByteArray Bytes = FileBytes(Path);
      Bytes.insert(2, IccSegment());
      EXPECT_TRUE(test::WriteFile(Path, Bytes));
      Written << "-Comment=Kept comment";
    } else if (Kind == kPng) {
      Path = Dir_.filePath(QString("photo%1.png").arg(++Count_));
      RunTool("convert", {Base, Path});
    } else {
      Path = Dir_.filePath(QString("photo%1.webp").arg(++Count_));
      RunTool("cwebp", {"-quiet", "-q", "80", Base, "-o", Path});
    }
    RunTool("exiftool", QStringList{"-q", "-overwrite_original"} + Written + QStringList{Path});
    return Path;
  }

  // The small picture every fixture is made from, made once for all the tests.
  static QString BasePicture() {
    static QTemporaryDir Folder;
    static const QString Base = [] {
      const QString Path = Folder.filePath("base.png");
      RunTool("convert", {Fixture("jpeg-variants/subsample444.jpg"), "-resize", "64x48", Path});
      return Path;
    }();
    return Base;
  }

  QTemporaryDir Dir_;
  int Count_ = 0;
};

struct TLocationCase {
  const char* Name;
  TKind Kind;
  QStringList Location;
};

void PrintTo(const TLocationCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class LocationCases : public LocationDataTest,
                      public ::testing::WithParamInterface<TLocationCase> {};

TEST_P(LocationCases, OnlyTheLocationGoes) {
  const TLocationCase& Case = GetParam();
  const QString Source = Make(Case.Kind, Case.Location);
  const QByteArray Before = FileBytes(Source);
  ASSERT_EQ(CarriesLocation(Before, Source), !Case.Location.isEmpty());

  const QByteArray After = WithoutLocation(Before, Source);
  const QString Stripped = Dir_.filePath("stripped");
  ASSERT_TRUE(test::WriteFile(Stripped, After));

  EXPECT_FALSE(CarriesLocation(After, Stripped));
  const QByteArray Tags = AllTags(Stripped);
  EXPECT_FALSE(Tags.contains("GPS")) << Tags.toStdString();
  EXPECT_FALSE(Tags.contains("Location")) << Tags.toStdString();
  const QMap<QString, QByteArray> Kept =
      TagValues(Stripped, {"Make", "Model", "DateTimeOriginal", "XMP-dc:Title", "Comment"});
  EXPECT_EQ(Kept["Make"], "Larkspan");
  EXPECT_EQ(Kept["Model"], "Tester");
  EXPECT_EQ(Kept["DateTimeOriginal"], "2024:05:01 10:00:00");
  EXPECT_EQ(Kept["XMP-dc:Title"], "Kept");
  EXPECT_EQ(ImageData(After, Case.Kind), ImageData(Before, Case.Kind));
  EXPECT_FALSE(ImageData(After, Case.Kind).isEmpty());
  if (Case.Kind == kJpeg) {
    EXPECT_EQ(JpegOtherSegments(After), JpegOtherSegments(Before));
    EXPECT_EQ(Kept["Comment"], "Kept comment");
  }
  if (Case.Location.isEmpty()) {
    EXPECT_EQ(After, Before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LocationCases,
    ::testing::Values(TLocationCase{"JpegExifGps", kJpeg, kExifGps},
                      TLocationCase{"JpegXmpGps", kJpeg, kXmpGps},
                      TLocationCase{"JpegExifAndXmpGps", kJpeg, kExifGps + kXmpGps},
                      TLocationCase{"JpegIptcPlaces", kJpeg, kIptcPlace},
                      TLocationCase{"JpegWithoutLocation", kJpeg, {}},
                      TLocationCase{"PngExifGps", kPng, kExifGps},
                      TLocationCase{"PngXmpGps", kPng, kXmpGps},
                      TLocationCase{"WebpExifAndXmpGps", kWebp, kExifGps + kXmpGps},
                      TLocationCase{"WebpWithoutLocation", kWebp, {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(LocationDataTest, AMakerNoteOfAnUnknownKindIsNeverRewritten) {
  const QString Source = Make(kJpeg, kExifGps);
  const QByteArray Tagged = test::WithUnknownMakerNote(FileBytes(Source));
  ASSERT_TRUE(CarriesLocation(Tagged, Source));
  EXPECT_EQ(ErrorMessageOf([&] { WithoutLocation(Tagged, Source); }),
            "The location of the photo " + Source + " cannot be removed safely.");
}

// Camera photos carry maker notes Exiv2 knows (here Canon's): it rewrites them with their
// offsets mended, so their location goes and every tag of the note stays.
TEST_F(LocationDataTest, AMakerNoteExiv2ParsesIsKept) {
  const QString Source = Dir_.filePath("canon.jpg");
  ASSERT_TRUE(QFile::copy(Fixture("photos/Dune.jpg"), Source));
  QFile::setPermissions(Source, QFile::ReadOwner | QFile::WriteOwner);
  RunTool("exiftool", QStringList{"-q", "-overwrite_original"} + kExifGps + QStringList{Source});
  const QByteArray Before = FileBytes(Source);
  ASSERT_TRUE(CarriesLocation(Before, Source));
  const QString Stripped = Dir_.filePath("stripped.jpg");
  ASSERT_TRUE(test::WriteFile(Stripped, WithoutLocation(Before, Source)));
  const QByteArray Tags = AllTags(Stripped);
  EXPECT_FALSE(Tags.contains("GPS")) << Tags.toStdString();
  const auto CanonTags = [](const QByteArray& All) {
    QList<QByteArray> Lines;
    for (const QByteArray& Line : All.split('\n'))
      if (Line.startsWith("[Canon")) Lines << Line;
    return Lines;
  };
  EXPECT_GT(CanonTags(Tags).size(), 20);
  EXPECT_EQ(CanonTags(Tags), CanonTags(AllTags(Source)));
  EXPECT_EQ(ImageData(FileBytes(Stripped), kJpeg), ImageData(Before, kJpeg));
}

struct TDamagedMetadataCase {
  const char* Name;
  std::function<QByteArray(const QByteArray& Tagged)> Damage;
};

void PrintTo(const TDamagedMetadataCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class DamagedCases : public LocationDataTest,
                     public ::testing::WithParamInterface<TDamagedMetadataCase> {};

TEST_P(DamagedCases, RaiseAMessageNamingThePhoto) {
  const QString Source = Make(kJpeg, kExifGps);
  const QByteArray Damaged = GetParam().Damage(FileBytes(Source));
  const QString Expected = "The metadata of the photo " + Source + " cannot be read.";
  EXPECT_EQ(ErrorMessageOf([&] { CarriesLocation(Damaged, Source); }), Expected);
  EXPECT_EQ(ErrorMessageOf([&] { WithoutLocation(Damaged, Source); }), Expected);
}

// The offset of the Exif block's first bytes in a JPEG.
qsizetype ExifStart(const QByteArray& File) {
  return File.indexOf("Exif\0\0", 2);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedCases,
    ::testing::Values(
        TDamagedMetadataCase{"CutInsideTheExifBlock",
                             [](const QByteArray& F) { return F.left(ExifStart(F) + 40); }},
        // libjpeg skips bytes between segments; another reader might take them for a block.
        TDamagedMetadataCase{"StrayBytesBeforeTheExifBlock",
                             [](const QByteArray& F) {
                               QByteArray D = F;
                               return D.insert(ExifStart(F) - 4, QByteArray("\x00\x17", 2));
                             }},
        TDamagedMetadataCase{"ExifDirectoryOffsetOutside",
                             [](const QByteArray& F) {
                               QByteArray D = F;
                               D.replace(ExifStart(F) + 10, 4, "\x7F\xFF\xFF\xF0", 4);
                               return D;
                             }},
        // Exiv2 skips the entry with a warning and reads on: what it skipped might be
        // a location.
        TDamagedMetadataCase{"AnEntryPointingOutside",
                             [](const QByteArray& F) {
                               QByteArray D = F;
                               const qsizetype Make = D.indexOf(QByteArray("\x01\x0F\x00\x02", 4));
                               D.replace(Make + 4, 4, "\x00\xFF\xFF\xFF", 4);
                               return D;
                             }},
        TDamagedMetadataCase{"NotAPicture",
                             [](const QByteArray&) { return QByteArray("plain text"); }},
        TDamagedMetadataCase{"Empty", [](const QByteArray&) { return QByteArray(); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(LocationDataTest, ABitmapCarriesNone) {
  const QString Bitmap = Fixture("bitmaps/rgb24.bmp");
  const QByteArray Bytes = FileBytes(Bitmap);
  EXPECT_FALSE(CarriesLocation(Bytes, Bitmap));
  EXPECT_EQ(WithoutLocation(Bytes, Bitmap), Bytes);
}

// Workers strip their photos at the same time: each gets what one alone would.
TEST_F(LocationDataTest, ThreadsStripAtOnce) {
  const QString Jpeg = Make(kJpeg, kExifGps + kXmpGps);
  const QString Webp = Make(kWebp, kExifGps + kXmpGps);
  const QList<QByteArray> Files = {FileBytes(Jpeg), FileBytes(Webp)};
  const QList<QByteArray> Expected = {WithoutLocation(Files[0], Jpeg),
                                      WithoutLocation(Files[1], Webp)};
  std::vector<int> Mismatches(4, 0);
  std::vector<std::thread> Workers;
  for (int W = 0; W < 4; ++W)
    Workers.emplace_back([&, W] {
      for (int Round = 0; Round < 50; ++Round) {
        const int I = (W + Round) % 2;
        if (WithoutLocation(Files[I], "photo") != Expected[I]) ++Mismatches[W];
      }
    });
  for (std::thread& Worker : Workers) Worker.join();
  EXPECT_EQ(Mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace larkspan
