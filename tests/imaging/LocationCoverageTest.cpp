// Coordinates are removed from every metadata block a common reader looks in, not only from the
// ones Exiv2 reads: each APP1 Exif segment, a drone maker's XMP, extended XMP, ImageMagick's
// PNG text chunks. exiftool, the reference reader, checks each result. A packet Exiv2 cannot
// parse is kept when its text names no coordinate. Copies are streamed: the memory a copy takes
// does not grow with the file.

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <functional>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "QtPrinters.h"
#include "RunTool.h"
#include "TestFiles.h"
#include "imaging/LocationBlocks.h"
#include "imaging/LocationData.h"

namespace larkspan {
namespace {

using picture_test::Fixture;
using test::ErrorMessageOf;
using test::FileBytes;
using test::RunTool;

using picture_test::kChildAddressSpace;

// What exiftool finds of the location in every block it reads, embedded ones included.
QByteArray LocationTags(const QString& Path) {
  const QByteArray Tags =
      RunTool("exiftool", {"-a", "-ee", "-G1", "-s", "-gps:all", "-xmp:all", "-png:all", Path});
  QByteArray Found;
  for (const QByteArray& Line : Tags.split('\n'))
    for (const char* Word : {"GPS", "Gps", "Latitude", "Longitude", "Altitude"})
      if (Line.contains(Word)) {
        Found += Line + '\n';
        break;
      }
  return Found + RunTool("exiftool", {"-s3", "-GPSPosition", Path}).trimmed();
}

QByteArray Tag(const QString& Path, const QString& Name) {
  return RunTool("exiftool", {"-s3", "-" + Name, Path}).trimmed();
}

QByteArray Segment(int Marker, const QByteArray& Payload) {
  QByteArray Bytes("\xFF\x00\x00\x00", 4);
  Bytes[1] = static_cast<char>(Marker);
  qToBigEndian<quint16>(static_cast<quint16>(Payload.size() + 2), Bytes.data() + 2);
  return Bytes + Payload;
}

// A JPEG's APP1 segments and the rest, by where they lie before the first scan.
struct TJpegSplit {
  QByteArray Exif;    // the first Exif APP1 segment
  QByteArray Others;  // the other segments and the image data
};

TJpegSplit SplitJpeg(const QByteArray& File) {
  TJpegSplit Split;
  qsizetype At = 2;
  while (At + 4 <= File.size() && static_cast<uchar>(File[At + 1]) != 0xDA) {
    const qsizetype Length = qFromBigEndian<quint16>(File.constData() + At + 2);
    const QByteArray Part = File.mid(At, 2 + Length);
    if (Split.Exif.isEmpty() && Part.mid(4, 6) == QByteArray("Exif\0\0", 6))
      Split.Exif = Part;
    else
      Split.Others += Part;
    At += 2 + Length;
  }
  Split.Others += File.mid(At);
  return Split;
}

QByteArray XmpPacket(const QByteArray& Attributes, const QByteArray& Body = {}) {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'"
         " xmlns:xmpNote='http://ns.adobe.com/xmp/note/' "
         "xmlns:dc='http://purl.org/dc/elements/1.1/'"
         " xmlns:tiff='http://ns.adobe.com/tiff/1.0/' " +
         Attributes + ">" + Body +
         "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Kept</rdf:li></rdf:Alt></dc:title>"
         "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

QByteArray XmpSegment(const QByteArray& Packet) {
  return Segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + Packet);
}

class LocationCoverageTest : public ::testing::Test {
 protected:
  // A small JPEG, with Args written by exiftool when given.
  QString MakeJpeg(const QString& Name, const QStringList& Args = {}) {
    const QString Path = Dir_.filePath(Name);
    RunTool("convert", {Fixture("jpeg-variants/subsample444.jpg"), "-resize", "64x48", "-quality",
                        "90", Path});
    if (!Args.isEmpty())
      RunTool("exiftool", QStringList{"-q", "-overwrite_original"} + Args + QStringList{Path});
    return Path;
  }

  QString MakeGpsJpeg(const QString& Name) {
    return MakeJpeg(Name, {"-GPSLatitude=48.8583", "-GPSLatitudeRef=N", "-GPSLongitude=2.2945",
                           "-GPSLongitudeRef=E", "-GPSAltitude=35", "-Make=Larkspan"});
  }

  // A JPEG whose XMP a drone wrote: its position beside its heading and a title.
  QString MakeDroneJpeg() {
    const QString Sidecar = Write(
        "drone.xmp", XmpPacket("xmlns:drone-dji='http://www.dji.com/drone-dji/1.0/'"
                               " drone-dji:GpsLatitude='48.8583' drone-dji:GpsLongitude='2.2945'"
                               " drone-dji:AbsoluteAltitude='+35.2'"
                               " drone-dji:FlightYawDegree='12.5'"));
    return MakeJpeg("drone.jpg", {"-xmp<=" + Sidecar});
  }

  QString Write(const QString& Name, const QByteArray& Bytes) {
    const QString Path = Dir_.filePath(Name);
    test::MustWrite(Path, Bytes);
    return Path;
  }

  // Removes the location of Source, which exiftool must see first, and gives the result's path.
  QString Stripped(const QString& Source) {
    EXPECT_FALSE(LocationTags(Source).isEmpty()) << "the case carries no location to remove";
    const QByteArray Before = FileBytes(Source);
    EXPECT_TRUE(CarriesLocation(Before, Source));
    const QByteArray After = WithoutLocation(Before, Source);
    EXPECT_FALSE(CarriesLocation(After, Source));
    return Write("stripped-" + QFileInfo(Source).fileName(), After);
  }

  QTemporaryDir Dir_;
};

// ImageMagick copies the Exif into eXIf and writes each of its tags as a tEXt chunk of its own.
TEST_F(LocationCoverageTest, PngTextChunksOfImageMagick) {
  const QString Png = Dir_.filePath("im.png");
  RunTool("convert", {MakeGpsJpeg("gps.jpg"), "-resize", "50%", Png});
  ASSERT_TRUE(FileBytes(Png).contains("exif:GPSLatitude"));
  const QString After = Stripped(Png);
  EXPECT_EQ(LocationTags(After), "");
  EXPECT_EQ(Tag(After, "PNG:ExifMake"), "Larkspan");
  EXPECT_EQ(Tag(After, "EXIF:Make"), "Larkspan");
  EXPECT_EQ(QImage(After), QImage(Png));
}

TEST_F(LocationCoverageTest, DroneXmp) {
  const QString Source = MakeDroneJpeg();
  const QString After = Stripped(Source);
  EXPECT_EQ(LocationTags(After), "");
  EXPECT_EQ(Tag(After, "XMP-drone-dji:FlightYawDegree"), "12.5");
  EXPECT_EQ(Tag(After, "XMP-dc:Title"), "Kept");
}

// ImageMagick keeps the packet as a raw profile: a zTXt chunk of hexadecimal text.
TEST_F(LocationCoverageTest, PngRawXmpProfile) {
  const QString Png = Dir_.filePath("raw.png");
  RunTool("convert", {MakeDroneJpeg(), Png});
  ASSERT_TRUE(FileBytes(Png).contains("Raw profile type xmp"));
  const QString After = Stripped(Png);
  EXPECT_EQ(LocationTags(After), "");
  EXPECT_EQ(Tag(After, "XMP-drone-dji:FlightYawDegree"), "12.5");
  EXPECT_EQ(Tag(After, "XMP-dc:Title"), "Kept");
  EXPECT_EQ(QImage(After), QImage(Png));
}

// Written by hand: no common tool splits a small packet. The extension holding coordinates
// goes whole, and the main packet no longer points to it.
TEST_F(LocationCoverageTest, ExtendedXmp) {
  const QByteArray Extension = XmpPacket(
      "exif:GPSLatitude='48,51.498N' exif:GPSLongitude='2,17.67E' tiff:Artist='Larkspan'");
  const QByteArray Guid =
      QCryptographicHash::hash(Extension, QCryptographicHash::Md5).toHex().toUpper();
  const QByteArray Main = XmpPacket("xmpNote:HasExtendedXMP='" + Guid + "'");
  QByteArray Part = QByteArray("http://ns.adobe.com/xmp/extension/", 35) + Guid;
  Part += QByteArray(8, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(Extension.size()), Part.data() + 35 + 32);
  const TJpegSplit Jpeg = SplitJpeg(FileBytes(MakeJpeg("plain.jpg")));
  const QString Source = Write("extended.jpg", "\xFF\xD8" + XmpSegment(Main) +
                                                   Segment(0xE1, Part + Extension) + Jpeg.Others);
  ASSERT_EQ(Tag(Source, "XMP-tiff:Artist"), "Larkspan");
  const QString After = Stripped(Source);
  EXPECT_EQ(LocationTags(After), "");
  EXPECT_EQ(Tag(After, "XMP-dc:Title"), "Kept");
  EXPECT_FALSE(FileBytes(After).contains("HasExtendedXMP"));
  EXPECT_FALSE(FileBytes(After).contains("xmp/extension"));
}

// Written by hand as well: an empty Exif block first, the GPS directory in a second one.
TEST_F(LocationCoverageTest, SecondExifSegment) {
  const TJpegSplit Jpeg = SplitJpeg(FileBytes(MakeGpsJpeg("gps.jpg")));
  const QByteArray EmptyTiff("MM\x00\x2A\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00", 14);
  const QString Source =
      Write("second.jpg", "\xFF\xD8" + Segment(0xE1, QByteArray("Exif\0\0", 6) + EmptyTiff) +
                              Jpeg.Exif + Jpeg.Others);
  const QString After = Stripped(Source);
  EXPECT_EQ(LocationTags(After), "");
  EXPECT_EQ(Tag(After, "IFD0:Make"), "Larkspan");
  EXPECT_TRUE(FileBytes(After).endsWith(SplitJpeg(FileBytes(Source)).Others.right(1000)));
}

// Photoshop keeps copies of the XMP among its image resources (APP13), beside the IPTC block.
TEST_F(LocationCoverageTest, PhotoshopResources) {
  const auto Resource = [](quint16 Id, QByteArray Data) {
    QByteArray Bytes = QByteArray("8BIM") + char(Id >> 8) + char(Id & 0xFF) + QByteArray(2, '\0');
    Bytes += QByteArray(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(Data.size()), Bytes.data() + 8);
    if (Data.size() % 2 != 0) Data += '\0';
    return Bytes + Data;
  };
  const QByteArray Iptc("\x1C\x02\x5A\x00\x05Paris", 10);  // City
  const QByteArray Xmp = XmpPacket("exif:GPSLatitude='48,51.498N' exif:GPSLongitude='2,17.67E'");
  const QByteArray Block =
      QByteArray("Photoshop 3.0", 14) + Resource(0x0404, Iptc) + Resource(0x0424, Xmp);
  const QByteArray Jpeg = FileBytes(MakeJpeg("plain.jpg"));
  const QString Source = Write("irb.jpg", Jpeg.left(2) + Segment(0xED, Block) + Jpeg.mid(2));
  const QString After = Stripped(Source);
  EXPECT_EQ(LocationTags(After), "");
  EXPECT_EQ(Tag(After, "IPTC:City"), "Paris");
  EXPECT_EQ(Tag(After, "XMP-dc:Title"), "Kept");
}

// A multi-picture file (phones store previews and gain maps so): the second image's own Exif
// holds the position. Moving the images is not safe, so the photo is refused; one whose second
// image holds none is copied as it is. Entries: the list's length, every entry after the first
// naming Second.
QByteArray MultiPicture(const QByteArray& First, const QByteArray& Second, quint32 Entries = 2) {
  constexpr int kEntries = 3;
  constexpr quint32 kEntriesAt = 8 + 2 + kEntries * 12 + 4;
  QByteArray Tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
  const auto Add16 = [&Tiff](quint16 Value) {
    Tiff += char(Value >> 8), Tiff += char(Value & 0xFF);
  };
  const auto Add32 = [&Add16](quint32 Value) { Add16(Value >> 16), Add16(Value & 0xFFFF); };
  Add16(kEntries);
  Add16(0xB000), Add16(7), Add32(4), Tiff += "0100";
  Add16(0xB001), Add16(4), Add32(1), Add32(Entries);
  Add16(0xB002), Add16(7), Add32(16 * Entries), Add32(kEntriesAt);
  Add32(0);
  const qsizetype SegmentSize = 4 + 4 + Tiff.size() + 16 * Entries;
  const qsizetype FirstSize = First.size() + SegmentSize;
  const qsizetype TiffAt = 2 + 4 + 4;
  Add32(0x030000), Add32(static_cast<quint32>(FirstSize)), Add32(0), Add32(0);
  for (quint32 i = 1; i < Entries; ++i)
    Add32(0x010001), Add32(static_cast<quint32>(Second.size())),
        Add32(static_cast<quint32>(FirstSize - TiffAt)), Add32(0);
  return First.left(2) + Segment(0xE2, QByteArray("MPF", 4) + Tiff) + First.mid(2) + Second;
}

TEST_F(LocationCoverageTest, AnEmbeddedImageWithALocationIsRefused) {
  const QByteArray Plain = FileBytes(MakeJpeg("plain.jpg"));
  const QString Located = Write("mpf.jpg", MultiPicture(Plain, FileBytes(MakeGpsJpeg("gps.jpg"))));
  ASSERT_FALSE(LocationTags(Located).isEmpty());
  EXPECT_TRUE(CarriesLocation(FileBytes(Located), Located));
  EXPECT_EQ(ErrorMessageOf([&] { WithoutLocation(FileBytes(Located), Located); }),
            "The location of the photo " + Located + " cannot be removed safely.");
  const QByteArray Unlocated = MultiPicture(Plain, Plain);
  EXPECT_FALSE(CarriesLocation(Unlocated, "unlocated"));
  EXPECT_EQ(WithoutLocation(Unlocated, "unlocated"), Unlocated);
}

// An image named by every entry of a long list, its header holding many packets, is parsed
// once; a file whose blocks go over the bounds of metadata work is refused for removal with
// the reason and counts as carrying a location otherwise, never reading past the bounds.
TEST_F(LocationCoverageTest, MetadataWorkIsBoundedPerFile) {
  const QByteArray Plain = FileBytes(MakeJpeg("plain.jpg"));
  const std::uint64_t Start = MetadataBlocksParsed();
  ASSERT_FALSE(CarriesLocation(Plain, "plain"));
  const int Own = static_cast<int>(MetadataBlocksParsed() - Start);  // the picture's own blocks
  const QByteArray Located =
      XmpSegment(XmpPacket("exif:GPSLatitude='48,51.498N' exif:GPSLongitude='2,17.67E'"));
  const QByteArray Unlocated = XmpSegment(XmpPacket(""));
  const auto Carrying = [&Plain](const QByteArray& Packet, int Count) {
    QByteArray Segments;
    for (int i = 0; i < Count; ++i) Segments += Packet;
    return Plain.left(2) + Segments + Plain.mid(2);
  };
  // Bytes of a packet that, repeated, go over the bytes before the blocks.
  const QByteArray Large = XmpSegment(XmpPacket("", QByteArray(60000, ' ')));
  const int OverInBytes = static_cast<int>(kMaxMetadataWorkBytes / 60000) + 2;
  struct TCase {
    const char* Name;
    QByteArray File;
    std::uint64_t MostParses;
    bool Refused;  // over the bounds
  };
  const std::vector<TCase> Cases = {
      {"63 entries naming one image of 3 packets", MultiPicture(Plain, Carrying(Located, 3), 63),
       std::uint64_t(2 * Own + 3), false},
      {"63 entries naming one image of 3 packets, none located",
       MultiPicture(Plain, Carrying(Unlocated, 3), 63), std::uint64_t(2 * Own + 3), false},
      {"blocks at the bound", Carrying(Unlocated, kMaxMetadataBlocks - Own), kMaxMetadataBlocks,
       false},
      {"one block over", Carrying(Unlocated, kMaxMetadataBlocks + 1 - Own), kMaxMetadataBlocks + 1,
       true},
      {"63 entries naming one image of 250 packets",
       MultiPicture(Plain, Carrying(Located, 250), 63), std::uint64_t(2 * Own + 250), false},
      {"packets over the bytes", Carrying(Large, OverInBytes), std::uint64_t(Own + OverInBytes - 1),
       true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Path = Write("work.jpg", Case.File);
    std::uint64_t Before = MetadataBlocksParsed();
    const bool Found = CarriesLocation(Case.File, Path);
    EXPECT_LE(MetadataBlocksParsed() - Before, Case.MostParses);
    if (Case.Refused) {
      EXPECT_TRUE(Found);
      Before = MetadataBlocksParsed();
      EXPECT_EQ(ErrorMessageOf([&] { WithoutLocation(Case.File, Path); }),
                "The metadata of the photo " + Path +
                    " cannot be read: it holds far more metadata than a camera writes.");
      EXPECT_LE(MetadataBlocksParsed() - Before, Case.MostParses);
    }
  }
}

// A camera's packet repeating a property, which Exiv2 refuses to parse: without a coordinate
// name in its text it is no location, and stays byte for byte; with one it is refused.
TEST_F(LocationCoverageTest, AnUnparsablePacketIsJudgedByItsText) {
  const QByteArray Twice = "<tiff:Make>A</tiff:Make><tiff:Make>B</tiff:Make>";
  const TJpegSplit Jpeg = SplitJpeg(FileBytes(MakeJpeg("plain.jpg")));
  const QByteArray Plain = "\xFF\xD8" + XmpSegment(XmpPacket("", Twice)) + Jpeg.Others;
  EXPECT_FALSE(CarriesLocation(Plain, "plain"));
  EXPECT_EQ(WithoutLocation(Plain, "plain"), Plain);
  const QByteArray Located = "\xFF\xD8" +
                             XmpSegment(XmpPacket("", Twice + "<exif:GPSLatitude>48,51.498N"
                                                              "</exif:GPSLatitude>")) +
                             Jpeg.Others;
  EXPECT_TRUE(CarriesLocation(Located, "located"));
  EXPECT_EQ(ErrorMessageOf([&] { WithoutLocation(Located, "located"); }),
            "The metadata of the photo located cannot be read.");
  for (const QString Name : {"photos/Elephants_3840x2160.jpg", "photos/Elephants_5640x3172.jpg"}) {
    const QByteArray Camera = FileBytes(Fixture(Name));
    EXPECT_FALSE(CarriesLocation(Camera, Name)) << Name.toStdString();
    EXPECT_EQ(WithoutLocation(Camera, Name), Camera) << Name.toStdString();
  }
}

TEST_F(LocationCoverageTest, PlaceNamesStay) {
  const QString Source = MakeJpeg(
      "places.jpg", {"-GPSLatitude=48.8583", "-GPSLatitudeRef=N", "-XMP-photoshop:City=Paris",
                     "-XMP-photoshop:Country=France", "-XMP-iptcCore:Location=Trocadero"});
  const QString After = Stripped(Source);
  EXPECT_EQ(LocationTags(After), "");
  EXPECT_EQ(Tag(After, "City"), "Paris");
  EXPECT_EQ(Tag(After, "Country"), "France");
  EXPECT_EQ(Tag(After, "XMP-iptcCore:Location"), "Trocadero");
}

// A photo followed by 128 MB (a motion photo's video, say), copied with and without its
// location in a child process: its peak memory grows by a few blocks, not by the file.
TEST_F(LocationCoverageTest, CopiesAreStreamed) {
  const QString Source = MakeGpsJpeg("gps.jpg");
  constexpr qint64 kTrailer = qint64{128} << 20;
  const qint64 Picture = QFileInfo(Source).size();
  {
    QFile File(Source);
    ASSERT_TRUE(File.resize(Picture + kTrailer));  // sparse: quick to make
  }
  for (const bool Strip : {false, true}) {
    const qint64 Grown = picture_test::PeakGrowthInChild(
        [&] {
          QFile File(Source);
          if (!File.open(QIODevice::ReadOnly)) return false;
          qint64 Copied = 0;
          const bool Located = CopyPhotoData(
              File, Source, Strip, [&Copied](const char*, qint64 Size) { Copied += Size; });
          return Located && Copied > kTrailer && (Strip || Copied == Picture + kTrailer);
        },
        kChildAddressSpace);
    ASSERT_GE(Grown, 0) << "the copy failed";
    EXPECT_LT(Grown, 8 * kCopyBlockBytes) << (Strip ? "removing" : "keeping");
  }
}

// HEIF and AVIF files whose picture data is large (64 MB of it here, a sparse mdat after the
// fixture's own boxes): the location check reads their boxes and the Exif and XMP items by
// their extents, never the picture data, and refuses a removal it cannot make as before.
TEST_F(LocationCoverageTest, HeifLocationIsReadFromTheMetadataItemsOnly) {
  constexpr qint64 kPictureData = qint64{64} << 20;
  const struct {
    const char* Fixture;
    QStringList Tags;
    bool Located;
  } Cases[] = {
      {"plasma.avif", {}, false},
      {"exif-rotated.heic", {}, false},  // an Exif item without a location
      {"plasma.avif", {"-GPSLatitude=48.8583", "-GPSLatitudeRef=N"}, true},
      {"plasma.heic", {"-XMP-exif:GPSLatitude=48.8583 N"}, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Fixture + Case.Tags.join(' ').toStdString());
    const QString Path =
        Write(QString::fromUtf8(Case.Fixture),
              FileBytes(picture_test::HeifFixture(QString::fromUtf8(Case.Fixture))));
    if (!Case.Tags.isEmpty())
      RunTool("exiftool", QStringList{"-q", "-overwrite_original"} + Case.Tags + QStringList{Path});
    ASSERT_EQ(LocationTags(Path).isEmpty(), !Case.Located);
    const qint64 Boxes = QFileInfo(Path).size();
    {
      QFile File(Path);
      ASSERT_TRUE(File.open(QIODevice::ReadWrite | QIODevice::Append));
      QByteArray Header(8, '\0');
      qToBigEndian<quint32>(static_cast<quint32>(8 + kPictureData), Header.data());
      Header.replace(4, 4, "mdat");
      ASSERT_EQ(File.write(Header), 8);
      File.close();
      ASSERT_TRUE(File.resize(Boxes + 8 + kPictureData));  // sparse: quick to make
    }
    // Every byte before the padding, and a box header past it.
    const qint64 MostBytes = Boxes + 16;
    picture_test::TCountingFile Checked(Path);
    ASSERT_TRUE(Checked.open(QIODevice::ReadOnly));
    EXPECT_EQ(CarriesLocation(Checked, Path), Case.Located);
    EXPECT_LE(Checked.Bytes, MostBytes);
    if (!Case.Located) continue;
    picture_test::TCountingFile Removed(Path);
    ASSERT_TRUE(Removed.open(QIODevice::ReadOnly));
    qint64 Written = 0;
    EXPECT_EQ(ErrorMessageOf([&] {
                CopyPhotoData(Removed, Path, true,
                              [&Written](const char*, qint64 Size) { Written += Size; });
              }),
              "The location of the photo " + Path + " cannot be removed safely.");
    EXPECT_EQ(Written, 0);
    EXPECT_LE(Removed.Bytes, MostBytes);
  }
}

}  // namespace
}  // namespace larkspan
