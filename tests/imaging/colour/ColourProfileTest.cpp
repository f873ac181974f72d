// Colour profiles: what a profile means, the Adobe RGB signal of Exif, conversions of tagged
// photos against jpgicc's, and the cache of transforms.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include <lcms2.h>
#include <zlib.h>

#include "TestFiles.h"
#include "imaging/PictureHelpers.h"
#include "imaging/PictureLoader.h"
#include "imaging/colour/ColourProfile.h"
#include "imaging/jpeg/JpegDecode.h"
#include "imaging/jpeg/JpegObjects.h"
#include "imaging/jpeg/JpegSavedMarkers.h"

namespace larkspan {
namespace {

using picture_test::DisplayP3Profile;
using picture_test::Fixture;
using picture_test::GreyProfile;
using picture_test::MaxChannelDifference;
using picture_test::MeanChannelDifference;
using picture_test::PngChunk;
using picture_test::ReadBytes;
using picture_test::RunProgram;
using picture_test::SavedProfile;
using picture_test::SrgbCurveGreyProfile;

using picture_test::kDebianProfiles;
using picture_test::kGhostscriptProfiles;

// Replaces only the description tag. cmsWriteTag stores its own copy, so the text object is freed
// here, while the profile stays open and belongs to the caller.
void Describe(cmsHPROFILE Profile, const char* Name) {
  cmsMLU* Description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(Description, "en", "US", Name);
  cmsWriteTag(Profile, cmsSigProfileDescriptionTag, Description);
  cmsMLUfree(Description);
}

// A matrix profile with D65 white, the given primaries (x, y of red, green, blue) and one curve.
QByteArray MatrixProfile(const char* Name, const double (&Xy)[6], cmsToneCurve* Curve) {
  // The white point is given as x, y and a luminance of 1. LittleCMS adapts the primaries from it
  // to the D50 white of the profile connection space.
  cmsCIExyY White{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE Primaries{{Xy[0], Xy[1], 1.0}, {Xy[2], Xy[3], 1.0}, {Xy[4], Xy[5], 1.0}};
  cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
  cmsHPROFILE Profile = cmsCreateRGBProfile(&White, &Primaries, Curves);
  // This function takes over Curve and frees it, so callers pass one they have just built and must
  // not use it again. The profile already holds its own copy by now.
  cmsFreeToneCurve(Curve);
  Describe(Profile, Name);
  return SavedProfile(Profile);
}

// Green at (0.21, 0.71) instead of sRGB's (0.30, 0.60) keeps these profiles apart from sRGB
// whatever the gamma, and each Gamma gives other bytes, hence another key for the cache.
QByteArray GammaProfile(double Gamma) {
  const double Xy[6] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
  return MatrixProfile("Gamma", Xy, cmsBuildGamma(nullptr, Gamma));
}

// The library's sRGB under a camera maker's name.
QByteArray RenamedSrgbProfile() {
  // Primaries and curves stay as the library made them. Code that recognised sRGB by its
  // description would miss this profile.
  cmsHPROFILE Profile = cmsCreate_sRGBProfile();
  Describe(Profile, "Camera RGB profile");
  return SavedProfile(Profile);
}

// The library's sRGB with an A2B0 table of another space beside its matrix and curves: gamma
// 1.8 before sRGB's colorants, in the pipeline's XYZ encoding. The library takes the table.
QByteArray SrgbWithTables() {
  cmsHPROFILE Profile = cmsCreate_sRGBProfile();
  // XYZ values in a 16-bit pipeline run from 0 to 65535/32768, about 1.99997, and are stored as
  // fractions of that range. An XYZ of 1.0 thus becomes about 0.5; without the division the table
  // would give colours nearly twice too bright.
  constexpr double kXyzEncoding = 1.0 + 32767.0 / 32768.0;
  const std::array<cmsTagSignature, 3> Colorants = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                    cmsSigBlueColorantTag};
  double Matrix[9] = {};
  // The matrix is stored row by row and each colorant fills one column: green, Column 1, goes to
  // elements 1, 4 and 7. The pointer from cmsReadTag belongs to the profile and is not freed.
  for (int Column = 0; Column < 3; ++Column) {
    const auto* Xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(Profile, Colorants[Column]));
    Matrix[0 + Column] = Xyz->X / kXyzEncoding;
    Matrix[3 + Column] = Xyz->Y / kXyzEncoding;
    Matrix[6 + Column] = Xyz->Z / kXyzEncoding;
  }
  cmsToneCurve* Gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* Curves[3] = {Gamma, Gamma, Gamma};
  cmsPipeline* Table = cmsPipelineAlloc(nullptr, 3, 3);
  // The stage copies the curves, so Gamma is still owned here and is freed once at the end, though
  // Curves names it three times.
  cmsPipelineInsertStage(Table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, Curves));
  cmsPipelineInsertStage(Table, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, Matrix, nullptr));
  // Identity curves after the matrix: the layout a v4 table of curves and a matrix takes.
  cmsPipelineInsertStage(Table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  // The tag gets a copy of the pipeline, so Table can be freed at once. The matrix and curves of
  // the sRGB profile are left in place beside it.
  cmsWriteTag(Profile, cmsSigAToB0Tag, Table);
  cmsPipelineFree(Table);
  cmsFreeToneCurve(Gamma);
  return SavedProfile(Profile);
}

// ---- What a profile means ---------------------------------------------------------------------

struct TMeaningCase {
  // Printed when a case fails, since the loops compare many profiles in one test.
  const char* Name;
  QByteArray Icc;
  // The same bytes can mean different things for different pixels: the CMYK profile below is
  // Source for CMYK pixels and None for colour pixels.
  TSourcePixels Pixels;
  // Source means that the pixels are to be converted from the profile, Srgb that they already are
  // what is wanted, None that the profile is of no use for them.
  TProfileMeaning Expected;
};

// The cases come in pairs that differ in one respect. sRGB under another name is still Srgb, while
// a profile named "sRGB" with gamma 1.8 is Source; the P3 profile has sRGB's curve but other
// primaries, and so is Source too.
TEST(ProfileMeaning, FollowsPrimariesAndCurvesNotNames) {
  const QByteArray DebianSrgb = ReadBytes(kDebianProfiles + "sRGB.icc");
  const QByteArray DebianAdobe = ReadBytes(kDebianProfiles + "compatibleWithAdobeRGB1998.icc");
  const QByteArray Grey = ReadBytes(kDebianProfiles + "Gray.icc");
  QByteArray Scrambled = DebianSrgb;
  // Overwrites the first half of the 128-byte ICC header, the profile signature at byte 36
  // included, and leaves the tags whole. Writing through the index detaches Scrambled, so
  // DebianSrgb keeps its bytes for the other cases.
  for (qsizetype i = 0; i < 64; ++i) Scrambled[i] = static_cast<char>(0xA5);
  const std::vector<TMeaningCase> Cases = {
      {"Debian's sRGB", DebianSrgb, TSourcePixels::Bgr, TProfileMeaning::Srgb},
      {"Ghostscript's sRGB", ReadBytes(kGhostscriptProfiles + "srgb.icc"), TSourcePixels::Bgr,
       TProfileMeaning::Srgb},
      {"ProPhoto", ReadBytes(kGhostscriptProfiles + "rommrgb.icc"), TSourcePixels::Bgr,
       TProfileMeaning::Source},
      {"CMYK profile for CMYK pixels", ReadBytes(kGhostscriptProfiles + "default_cmyk.icc"),
       TSourcePixels::InvertedCmyk, TProfileMeaning::Source},
      {"CMYK profile for colour pixels", ReadBytes(kGhostscriptProfiles + "default_cmyk.icc"),
       TSourcePixels::Bgr, TProfileMeaning::None},
      {"sRGB under another name", RenamedSrgbProfile(), TSourcePixels::Bgr, TProfileMeaning::Srgb},
      {"Debian's Adobe RGB", DebianAdobe, TSourcePixels::Bgr, TProfileMeaning::Source},
      {"built-in Adobe RGB", AdobeRgbProfile(), TSourcePixels::Bgr, TProfileMeaning::Source},
      {"Display P3, sRGB's curve", DisplayP3Profile(), TSourcePixels::Bgr, TProfileMeaning::Source},
      {"sRGB's primaries, gamma 1.8",
       MatrixProfile("sRGB", {0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, cmsBuildGamma(nullptr, 1.8)),
       TSourcePixels::Bgr, TProfileMeaning::Source},
      {"no profile", QByteArray(), TSourcePixels::Bgr, TProfileMeaning::None},
      {"cut short", DebianSrgb.left(DebianSrgb.size() / 2), TSourcePixels::Bgr,
       TProfileMeaning::None},
      {"header scrambled", Scrambled, TSourcePixels::Bgr, TProfileMeaning::None},
      {"not a profile", QByteArray(500, 'x'), TSourcePixels::Bgr, TProfileMeaning::None},
      {"grey profile for colour pixels", Grey, TSourcePixels::Bgr, TProfileMeaning::None},
      {"RGB profile for CMYK pixels", DebianAdobe, TSourcePixels::InvertedCmyk,
       TProfileMeaning::None},
      {"grey gamma 1.8 for grey pixels", GreyProfile(1.8), TSourcePixels::Grey,
       TProfileMeaning::Source},
      {"grey profile with sRGB's curve", SrgbCurveGreyProfile(), TSourcePixels::Grey,
       TProfileMeaning::Srgb},
      {"RGB profile for grey pixels", DebianAdobe, TSourcePixels::Grey, TProfileMeaning::None},
      {"sRGB's matrix and curves beside tables", SrgbWithTables(), TSourcePixels::Bgr,
       TProfileMeaning::Source},
  };
  for (const TMeaningCase& Case : Cases)
    EXPECT_EQ(ClassifyProfile(Case.Icc, Case.Pixels), Case.Expected) << Case.Name;
}

TEST(ProfileMeaning, SrgbAndDamagedProfilesLeaveEveryByte) {
  // One decoded picture serves all rounds; each works on a deep copy, so Original stays as the
  // measure.
  const QImage Original = TJpegDecoder(ReadBytes(Fixture("photos/Aqua.jpg"))).Decode();
  for (const QByteArray& Icc : {RenamedSrgbProfile(), QByteArray(300, '\1'), QByteArray()}) {
    TTransformCache Cache;
    QImage Image = Original.copy();
    // The return value tells whether pixels were converted. It must be false both for a profile
    // that already means sRGB and for one that can't be read.
    EXPECT_FALSE(ConvertToSrgb(Image, TColourSource{Icc, TSourcePixels::Bgr}, Cache));
    EXPECT_EQ(Image, Original);
  }
}

// ---- Adobe RGB said by Exif -------------------------------------------------------------------

// An Exif payload whose IFD0 points to an Exif IFD, which points to an Interoperability IFD
// holding InteropIndex with the given type, count and 4 value bytes.
QByteArray InteropExif(bool Little, std::uint16_t Type, std::uint32_t Count, const char* Value,
                       std::uint32_t InteropOffset = 44) {
  // Layout of the TIFF part: 8 bytes of header, then three directories of 18 bytes each (a 2-byte
  // count, one 12-byte entry, a 4-byte link to the next). They start at 8, 26 and 44 and end at
  // 62, which makes 68 bytes with the Exif prefix. Adding an entry would shift the offsets written
  // below.
  QByteArray Tiff = Little ? "II" : "MM";
  auto Put16 = [&](std::uint16_t V) {
    Tiff += Little ? char(V & 0xFF) : char(V >> 8);
    Tiff += Little ? char(V >> 8) : char(V & 0xFF);
  };
  // The halves are ordered here and the bytes within each half by Put16. The offset 26 becomes 1A
  // 00 00 00 in Intel order and 00 00 00 1A in Motorola order.
  auto Put32 = [&](std::uint32_t V) {
    Put16(static_cast<std::uint16_t>(Little ? V & 0xFFFF : V >> 16));
    Put16(static_cast<std::uint16_t>(Little ? V >> 16 : V & 0xFFFF));
  };
  auto Entry = [&](std::uint16_t Tag, std::uint16_t EntryType, std::uint32_t Items,
                   std::uint32_t Offset) {
    Put16(Tag);
    Put16(EntryType);
    Put32(Items);
    Put32(Offset);
  };
  Put16(42);
  Put32(8);
  Put16(1);  // IFD0 at 8: the Exif IFD at 26
  Entry(0x8769, 4, 1, 26);
  // A zero link says that no further directory follows.
  Put32(0);
  Put16(1);  // Exif IFD at 26: the Interoperability IFD
  // Any InteropOffset other than 44 breaks the chain here, though the third directory is still
  // written at 44.
  Entry(0xA005, 4, 1, InteropOffset);
  Put32(0);
  Put16(1);  // Interoperability IFD at 44
  // Written out by hand because the value is text kept in the entry itself: its four bytes stand
  // in reading order in both byte orders, whereas Entry would write a number and swap it.
  Put16(0x0001);
  Put16(Type);
  Put32(Count);
  // Takes exactly four bytes, zeros included, so Value must point to at least that many.
  Tiff.append(Value, 4);
  Put32(0);
  return QByteArray("Exif\0\0", 6) + Tiff;
}

TEST(ExifAdobeRgb, IsReadFromTheInteroperabilityIndex) {
  struct TCase {
    const char* Name;
    QByteArray Exif;
    bool Expected;
  };
  // A count of 40 can't fit the four value bytes. Offset 4000 lies beyond the 62 TIFF bytes and
  // offset 2 inside the 8-byte header. Cutting at 60 leaves 54 TIFF bytes, which end exactly where
  // the value at 44 + 10 would begin.
  const std::vector<TCase> Cases = {
      {"R03, Intel order", InteropExif(true, 2, 4, "R03\0"), true},
      {"R03, Motorola order", InteropExif(false, 2, 4, "R03\0"), true},
      {"R98 is sRGB", InteropExif(true, 2, 4, "R98\0"), false},
      {"THM", InteropExif(true, 2, 4, "THM\0"), false},
      {"not ASCII", InteropExif(true, 7, 4, "R03\0"), false},
      {"count beyond the entry", InteropExif(true, 2, 40, "R03\0"), false},
      {"directory past the end", InteropExif(true, 2, 4, "R03\0", 4000), false},
      {"directory in the header", InteropExif(true, 2, 4, "R03\0", 2), false},
      {"cut short", InteropExif(true, 2, 4, "R03\0").left(60), false},
      {"not Exif", QByteArray("Exig\0\0") + InteropExif(true, 2, 4, "R03\0").mid(6), false},
  };
  for (const TCase& Case : Cases) {
    const auto* Data = reinterpret_cast<const unsigned char*>(Case.Exif.constData());
    EXPECT_EQ(ExifSaysAdobeRgb(Data, static_cast<std::size_t>(Case.Exif.size())), Case.Expected)
        << Case.Name;
  }
  // A null pointer with size zero must also read as no signal.
  EXPECT_FALSE(ExifSaysAdobeRgb(nullptr, 0));
}

// ---- Tagged photos against jpgicc -------------------------------------------------------------

// Reads Jpeg's header into Holder, keeping its Exif and ICC markers; Errors must outlive it.
void ReadHeader(TDecompressObject& Holder, jpeg_error_mgr& Errors, const QByteArray& Jpeg) {
  // The error manager has to be in place before the decompressor is created, since creation itself
  // reports errors through it. The standard manager ends the process on a fatal error.
  Holder.Info.err = jpeg_std_error(&Errors);
  jpeg_create_decompress(&Holder.Info);
  // The library reads Jpeg's bytes in place, so they must stay alive for as long as Holder is
  // decoding.
  jpeg_mem_src(&Holder.Info, reinterpret_cast<const unsigned char*>(Jpeg.constData()),
               static_cast<unsigned long>(Jpeg.size()));
  // Markers have to be asked for before the header is read, otherwise the library skips them. Exif
  // is in APP1 and ICC data in APP2; the limit 0xFFFF keeps each marker whole.
  jpeg_save_markers(&Holder.Info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&Holder.Info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&Holder.Info, TRUE);
}

// What a JPEG's saved markers say about its colours.
TColourSource ColourSourceOf(const QByteArray& Jpeg) {
  TDecompressObject Holder;
  jpeg_error_mgr Errors{};
  ReadHeader(Holder, Errors, Jpeg);
  return JpegColourSource(Holder.Info);
}

struct TTaggedCase {
  const char* Name;
  QStringList ExiftoolArguments;  // how the photo is tagged
  QString JpgiccProfile;          // the input profile jpgicc is told of; empty: the embedded one
};

class TaggedPhotos : public ::testing::Test {
 protected:
  // Runs for each test with a new directory. The profiles are built in memory, but exiftool and
  // jpgicc take them as files, so they are written out first.
  void SetUp() override {
    ASSERT_TRUE(Dir_.isValid());
    test::MustWrite(Path("p3.icc"), DisplayP3Profile());
    test::MustWrite(Path("adobe.icc"), AdobeRgbProfile());
  }

  QString Path(const QString& Name) const { return Dir_.filePath(Name); }

  // The fixture photo tagged by exiftool, converted by jpgicc to sRGB (relative colorimetric,
  // black-point compensation, quality 100) and by the unit; both against the untagged pixels.
  void Check(const TTaggedCase& Case) {
    SCOPED_TRACE(Case.Name);
    const QString Tagged = Path("tagged.jpg");
    // QFile::copy refuses to replace an existing file, and Check runs several times in the same
    // directory.
    QFile::remove(Tagged);
    ASSERT_TRUE(QFile::copy(Fixture("photos/FreshFlower.jpg"), Tagged));
    ASSERT_TRUE(RunProgram(
        "exiftool", QStringList{"-q", "-overwrite_original"} << Case.ExiftoolArguments << Tagged));
    QStringList Jpgicc{"-t1", "-b", "-q100"};
    if (!Case.JpgiccProfile.isEmpty()) Jpgicc << "-i" + Case.JpgiccProfile;
    const QString Reference = Path("reference.jpg");
    // With the old file gone, a case can't be measured against the reference of the case before
    // it.
    QFile::remove(Reference);
    ASSERT_TRUE(RunProgram("jpgicc", Jpgicc << Tagged << Reference));

    const QByteArray Bytes = ReadBytes(Tagged);
    // Decoded from the tagged file but taken as unconverted. Had the decoder applied the profile
    // already, these pixels would be close to Expected and the lower bound at the end would fail.
    const QImage Untagged = TJpegDecoder(Bytes).Decode();
    QImage Converted = Untagged.copy();
    TTransformCache Cache;
    // The source comes from the markers of the file itself, so this covers reading the tag as well
    // as converting the pixels.
    ASSERT_TRUE(ConvertToSrgb(Converted, ColourSourceOf(Bytes), Cache));
    const QImage Expected = TJpegDecoder(ReadBytes(Reference)).Decode();
    // The mean leaves room for the reference having been through JPEG once more. Together with the
    // 3.0 below it rules out a conversion that does nothing: the same pixels can't be both within
    // 1.5 and at least 3.0 away.
    EXPECT_LE(MeanChannelDifference(Converted, Expected), 1.5);
    EXPECT_GE(MeanChannelDifference(Untagged, Expected), 3.0) << "the profile changes little";
  }

 private:
  QTemporaryDir Dir_;
};

TEST_F(TaggedPhotos, ConvertAsJpgiccDoes) {
  // The first two cases embed a profile that jpgicc finds by itself. The last has only the Exif
  // index, so jpgicc is handed the built-in Adobe RGB profile, the same one the unit is expected
  // to use.
  const std::vector<TTaggedCase> Cases = {
      {"Debian's Adobe RGB embedded",
       {"-ICC_Profile<=" + kDebianProfiles + "compatibleWithAdobeRGB1998.icc"},
       ""},
      {"Display P3 embedded", {"-ICC_Profile<=" + Path("p3.icc")}, ""},
      {"Adobe RGB said by Exif alone", {"-InteropIndex=R03"}, Path("adobe.icc")},
  };
  // A failed ASSERT in Check leaves only Check, so the remaining cases still run.
  for (const TTaggedCase& Case : Cases) Check(Case);
}

// The CMYK rows of a JPEG as the library hands them, converted by the unit.
QImage CmykThroughProfile(const QByteArray& Jpeg) {
  const TColourSource Source = ColourSourceOf(Jpeg);
  EXPECT_EQ(Source.Pixels, TSourcePixels::InvertedCmyk);
  TTransformCache Cache;
  // The transform is fetched before decoding starts; if the cache gives none, a null image is
  // returned.
  const auto Transform = Cache.ToSrgb(Source.Icc, Source.Pixels);
  if (!Transform) return QImage();
  TDecompressObject Holder;
  jpeg_error_mgr Errors{};
  ReadHeader(Holder, Errors, Jpeg);
  // Reading the header sets a default output space, so this must come after it, and before the
  // start of decoding fixes the choice.
  Holder.Info.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&Holder.Info);
  // The output size is valid only once decompression has started.
  const int Width = static_cast<int>(Holder.Info.output_width);
  QImage Image(Width, static_cast<int>(Holder.Info.output_height), QImage::Format_BGR888);
  // Four samples per pixel on the way in, three in the BGR888 image on the way out.
  std::vector<JSAMPLE> Row(4 * static_cast<std::size_t>(Width));
  while (Holder.Info.output_scanline < Holder.Info.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const int Y = static_cast<int>(Holder.Info.output_scanline);
    JSAMPROW Rows[1] = {Row.data()};
    jpeg_read_scanlines(&Holder.Info, Rows, 1);
    // Both strides are 0 as there is just one row, so there is no next row to step to.
    Transform->Apply(Row.data(), 0, Image.scanLine(Y), 0, Width, 1);
  }
  jpeg_finish_decompress(&Holder.Info);
  return Image;
}

TEST_F(TaggedPhotos, CmykConvertsThroughItsProfile) {
  // No old files need removing here: the fixture object, and with it the directory, is new for
  // each test.
  const QString Tagged = Path("cmyk.jpg");
  ASSERT_TRUE(QFile::copy(Fixture("jpeg-variants/cmyk.jpg"), Tagged));
  ASSERT_TRUE(RunProgram("exiftool",
                         {"-q", "-overwrite_original",
                          "-ICC_Profile<=" + kGhostscriptProfiles + "default_cmyk.icc", Tagged}));
  ASSERT_TRUE(RunProgram("jpgicc", {"-t1", "-b", "-q100", Tagged, Path("reference.jpg")}));
  const QByteArray Bytes = ReadBytes(Tagged);
  const QImage Expected = TJpegDecoder(ReadBytes(Path("reference.jpg"))).Decode();
  EXPECT_LE(MeanChannelDifference(CmykThroughProfile(Bytes), Expected), 1.5);
  // The fixture without the profile: the decoder's plain formula.
  const QImage Plain = TJpegDecoder(ReadBytes(Fixture("jpeg-variants/cmyk.jpg"))).Decode();
  EXPECT_GE(MeanChannelDifference(Plain, Expected), 3.0) << "the profile changes little";
}

// ---- The cache of transforms ------------------------------------------------------------------

TEST(TransformCache, GivesOneTransformPerProfileAndStaysBounded) {
  // Room for two entries, so that a few profiles are enough to push the first one out.
  TTransformCache Cache(2);
  const QByteArray Adobe = AdobeRgbProfile();
  const QByteArray AdobeCopy(Adobe.constData(), Adobe.size());  // equal bytes, another buffer
  const auto First = Cache.ToSrgb(Adobe, TSourcePixels::Bgr);
  ASSERT_NE(First, nullptr);
  // The same pointer for equal bytes in another buffer shows that the cache compares content, not
  // addresses.
  EXPECT_EQ(Cache.ToSrgb(AdobeCopy, TSourcePixels::Bgr), First);
  // sRGB needs no conversion and yields null, but that answer is remembered too: with Adobe RGB it
  // makes the two entries counted next.
  EXPECT_EQ(Cache.ToSrgb(RenamedSrgbProfile(), TSourcePixels::Bgr), nullptr);
  EXPECT_EQ(Cache.Size(), 2u);
  // Five new profiles go through two places, so the Adobe RGB entry is gone by the end of the
  // loop.
  for (double Gamma : {1.6, 1.7, 1.9, 2.0, 2.4}) {
    EXPECT_NE(Cache.ToSrgb(GammaProfile(Gamma), TSourcePixels::Bgr), nullptr) << Gamma;
    EXPECT_LE(Cache.Size(), 2u);
  }
  // The evicted transform lives on while a worker holds it; the profile gets a new one.
  const auto Again = Cache.ToSrgb(Adobe, TSourcePixels::Bgr);
  ASSERT_NE(Again, nullptr);
  // First still holds the old transform, so its memory can't have been reused and unequal pointers
  // do mean a new object.
  EXPECT_NE(Again, First);
}

TEST(TransformCache, WorkersShareOneTransform) {
  const QImage Original = TJpegDecoder(ReadBytes(Fixture("photos/Aqua.jpg"))).Decode();
  // Uses the shared cache instead of a local one; the pointer held here keeps the transform alive
  // while the threads run.
  const auto Transform = TTransformCache::Shared().ToSrgb(DisplayP3Profile(), TSourcePixels::Bgr);
  ASSERT_NE(Transform, nullptr);
  // The result of a single thread is the measure: the workers must match it exactly, so a
  // transform may keep no state that one call could spoil for another.
  QImage Single = Original.copy();
  ConvertToSrgb(Single, *Transform);
  // The four images share Original's pixels until a worker writes to its own, which then gets a
  // separate copy.
  std::vector<QImage> Images(4, Original);
  std::vector<std::thread> Workers;
  // The threads hold references to the elements, so the vector must not grow before they are
  // joined. Joining also has to come before the images are compared.
  for (QImage& Image : Images)
    Workers.emplace_back([&Image, &Transform] { ConvertToSrgb(Image, *Transform); });
  for (std::thread& Worker : Workers) Worker.join();
  for (const QImage& Image : Images) EXPECT_EQ(Image, Single);
}

// ---- Limits of a profile ----------------------------------------------------------------------

// GammaProfile(2.2) with a float D2B1 pipeline of Stages identity matrices, which relative
// colorimetric conversions take before the matrix and curves: RGB read as XYZ as it is.
QByteArray ChainedProfile(int Stages) {
  const QByteArray Base = GammaProfile(2.2);
  cmsHPROFILE Profile =
      cmsOpenProfileFromMem(Base.constData(), static_cast<cmsUInt32Number>(Base.size()));
  // The float D2B tags belong to version 4.3 of the ICC format, so the version is set before the
  // tag is written.
  cmsSetProfileVersion(Profile, 4.3);
  cmsPipeline* Chain = cmsPipelineAlloc(nullptr, 3, 3);
  const double Identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Each stage leaves the values as they are, so Stages changes the length of the pipeline but not
  // the colours it gives.
  for (int i = 0; i < Stages; ++i)
    cmsPipelineInsertStage(Chain, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, Identity, nullptr));
  // As with the other tags, the profile keeps a copy and the pipeline is freed here.
  cmsWriteTag(Profile, cmsSigDToB1Tag, Chain);
  cmsPipelineFree(Chain);
  return SavedProfile(Profile);
}

// A valid profile with Padding bytes after its tags, its declared size grown to match.
QByteArray Padded(QByteArray Icc, qsizetype Padding) {
  Icc.append(Padding, '\0');
  const auto Size = static_cast<quint32>(Icc.size());
  // The size is the first field of the header, high byte first. For 0x00012345 the shifts 24, 16,
  // 8 and 0 give 00, 01, 23 and 45. Without this the added bytes would lie outside the declared
  // profile. Icc is passed by value, so the caller's bytes don't change.
  for (int i = 0; i < 4; ++i) Icc[i] = static_cast<char>(Size >> (24 - 8 * i));
  return Icc;
}

TEST(ProfileLimits, LongPipelinesAndHugeProfilesCountAsNone) {
  // Both limits are inclusive. The padding for the size case is the limit less the profile's own
  // size, so the total is exactly kMaxProfileBytes, and one byte more must turn Source into None.
  // The stage count is tested in the same way at the limit and one above.
  const std::vector<TMeaningCase> Cases = {
      {"a short float pipeline", ChainedProfile(8), TSourcePixels::Bgr, TProfileMeaning::Source},
      {"a pipeline at the limit", ChainedProfile(kMaxProfileStages), TSourcePixels::Bgr,
       TProfileMeaning::Source},
      {"a pipeline one over", ChainedProfile(kMaxProfileStages + 1), TSourcePixels::Bgr,
       TProfileMeaning::None},
      {"a pipeline of 2,000 stages", ChainedProfile(2000), TSourcePixels::Bgr,
       TProfileMeaning::None},
      {"a profile at the size limit",
       Padded(GammaProfile(2.2), kMaxProfileBytes - GammaProfile(2.2).size()), TSourcePixels::Bgr,
       TProfileMeaning::Source},
      {"a profile one byte over",
       Padded(GammaProfile(2.2), kMaxProfileBytes - GammaProfile(2.2).size() + 1),
       TSourcePixels::Bgr, TProfileMeaning::None},
  };
  for (const TMeaningCase& Case : Cases)
    EXPECT_EQ(ClassifyProfile(Case.Icc, Case.Pixels), Case.Expected) << Case.Name;
}

// A small picture of colours away from grey, where any conversion shows.
QImage Swatches() {
  QImage Image(16, 16, QImage::Format_RGB32);
  // Nothing clips: red runs from 40 to 40 + 12 * 15 = 220, green from 200 down to 80 and blue from
  // 90 to 165.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) Image.setPixel(x, y, qRgb(40 + 12 * x, 200 - 8 * y, 90 + 5 * x));
  return Image;
}

QByteArray Encoded(const QImage& Image, const char* Format) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  // Quality 100 keeps the JPEG loss small. The buffer writes straight into Bytes, which is
  // returned afterwards.
  EXPECT_TRUE(Image.save(&Buffer, Format, 100));
  return Bytes;
}

// The JPEG with the profile in APP2 markers of at most 65,519 bytes, right after SOI.
QByteArray JpegTagged(const QByteArray& Jpeg, const QByteArray& Icc) {
  // The length field of a marker holds at most 65,535. Two bytes go to the field itself and 14 to
  // the ICC header (a 12-byte name, the number and the count), which leaves 65,519 for data.
  constexpr qsizetype kChunk = 65519;
  // Rounds up: 65,519 bytes need one marker and 65,520 need two.
  const int Count = static_cast<int>((Icc.size() + kChunk - 1) / kChunk);
  QByteArray Markers;
  // Markers are numbered from 1, and number and count take one byte each, so this layout holds up
  // to 255 pieces.
  for (int i = 0; i < Count; ++i) {
    const QByteArray Payload =
        QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(Count) + Icc.mid(i * kChunk, kChunk);
    // The length counts its own two bytes but not the FF E2 before it. A full piece gives 65,519 +
    // 14 + 2 = 65,535, the largest value the field can hold.
    const int Length = static_cast<int>(Payload.size()) + 2;
    Markers += QByteArray("\xFF\xE2", 2) + char(Length >> 8) + char(Length & 0xFF) + Payload;
  }
  return Jpeg.left(2) + Markers + Jpeg.mid(2);
}

// The PNG with the profile in an iCCP chunk after IHDR.
QByteArray PngTagged(const QByteArray& Png, const QByteArray& Icc) {
  // Size goes in as the room for the worst case and comes back as the length actually used, to
  // which the array is cut afterwards.
  uLongf Size = compressBound(static_cast<uLong>(Icc.size()));
  QByteArray Compressed(static_cast<qsizetype>(Size), '\0');
  EXPECT_EQ(
      compress(reinterpret_cast<Bytef*>(Compressed.data()), &Size,
               reinterpret_cast<const Bytef*>(Icc.constData()), static_cast<uLong>(Icc.size())),
      Z_OK);
  Compressed.resize(static_cast<qsizetype>(Size));
  // 8 bytes of PNG signature, 12 for the length, type and checksum of IHDR and 13 of its data: 33
  // in all. The chunk has to stand before the palette and the image data.
  constexpr qsizetype kAfterHeader = 8 + 12 + 13;
  // The seven bytes are the profile name "chain", its closing zero and compression method 0, which
  // is zlib's deflate.
  return Png.left(kAfterHeader) + PngChunk("iCCP", QByteArray("chain\0\0", 7) + Compressed) +
         Png.mid(kAfterHeader);
}

QImage Loaded(const QString& Path) {
  QImage Bitmap;
  // The box holds both the 16 x 16 swatches and the 64 x 48 ramp, so neither has to be shrunk; the
  // last argument turns the fast mode off.
  LoadFittedBitmap(Path, Bitmap, 64, 64, false);
  return Bitmap;
}

// Through the loader, as a photo of the gallery: a profile over the limit leaves the photo
// untagged, a short one still converts.
TEST(ProfileLimits, PhotosWithLongPipelinesLoadUntagged) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // Pairs an extension, which also names the format for the encoder, with the function that embeds
  // a profile in such a file.
  struct TFormat {
    const char* Extension;
    QByteArray (*Tag)(const QByteArray&, const QByteArray&);
  };
  for (const TFormat& Format : {TFormat{"jpg", JpegTagged}, TFormat{"png", PngTagged}}) {
    SCOPED_TRACE(Format.Extension);
    // All three files come from one encoding, so the profile is the only difference between them
    // and JPEG loss cancels out.
    const QByteArray Plain = Encoded(Swatches(), Format.Extension);
    const QString PlainPath = Dir.filePath(QStringLiteral("plain.") + Format.Extension);
    const QString LongPath = Dir.filePath(QStringLiteral("long.") + Format.Extension);
    const QString ShortPath = Dir.filePath(QStringLiteral("short.") + Format.Extension);
    test::MustWrite(PlainPath, Plain);
    // 2000 matrices of twelve 4-byte floats are at least 96,000 bytes, so in the JPEG this profile
    // is also split over more than one marker.
    test::MustWrite(LongPath, Format.Tag(Plain, ChainedProfile(2000)));
    test::MustWrite(ShortPath, Format.Tag(Plain, ChainedProfile(8)));
    const QImage Untagged = Loaded(PlainPath);
    // Two null images compare equal, so without this a loader that failed on both files would pass
    // the next check.
    ASSERT_FALSE(Untagged.isNull());
    EXPECT_EQ(Loaded(LongPath), Untagged);
    // Shows that the tagging helpers embed a profile the loader does find; otherwise the equality
    // above would hold just as well for a profile nobody read.
    EXPECT_GE(MeanChannelDifference(Loaded(ShortPath), Untagged), 3.0);
  }
}

// ---- Grey profiles and tables beside an sRGB matrix
// ----------------------------------------------

// Level by level, what the library makes of a grey profile's levels in sRGB.
std::array<uchar, 256> GreyToSrgbLevels(const QByteArray& Icc) {
  cmsHPROFILE Grey =
      cmsOpenProfileFromMem(Icc.constData(), static_cast<cmsUInt32Number>(Icc.size()));
  cmsHPROFILE Srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM Transform =
      cmsCreateTransform(Grey, TYPE_GRAY_8, Srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                         cmsFLAGS_BLACKPOINTCOMPENSATION);
  std::array<uchar, 256> Levels{};
  for (int Level = 0; Level < 256; ++Level) {
    // One pixel at a time, one byte in and three out. Grey comes out neutral in sRGB, so the green
    // value stands for all three channels.
    const uchar In = static_cast<uchar>(Level);
    uchar Out[3] = {};
    cmsDoTransform(Transform, &In, Out, 1);
    Levels[static_cast<std::size_t>(Level)] = Out[1];
  }
  // These handles are plain pointers, so each is released by hand.
  cmsDeleteTransform(Transform);
  cmsCloseProfile(Srgb);
  cmsCloseProfile(Grey);
  return Levels;
}

QImage GreyThroughLevels(QImage Image, const std::array<uchar, 256>& Levels) {
  for (int y = 0; y < Image.height(); ++y) {
    uchar* Row = Image.scanLine(y);
    // Treats every byte of the row as a channel value, so the image must have three bytes per
    // pixel. Row padding is left alone, and as Image is a copy the caller's pixels stay as they
    // were.
    for (int i = 0; i < 3 * Image.width(); ++i) Row[i] = Levels[Row[i]];
  }
  return Image;
}

// Every level in a ramp, a mid-grey patch below.
QImage GreyRamp() {
  QImage Image(64, 48, QImage::Format_Grayscale8);
  // In the upper 32 rows 2048 pixels share 256 levels, eight neighbours to a level: the last one,
  // y = 31 and x = 63, gives 2047 / 8 = 255. The lower 16 rows are all 128.
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      Image.scanLine(y)[x] = static_cast<uchar>(y < 32 ? (y * 64 + x) / 8 : 128);
  return Image;
}

struct TGreyCase {
  const char* Name;
  QByteArray Icc;
  int MidGrey;  // what level 128 becomes
};

// Tagged with a grey profile by exiftool, each kind of file gives the untagged file's levels
// (quantised as ever for JPEG) brought to sRGB as the library brings them.
TEST(GreyProfiles, ConvertGreyPhotosToSrgb) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // Worked by hand: 128 / 255 is 0.502. Gamma 1.8 makes that 0.289 of linear light, which sRGB's
  // curve encodes as 0.574, or level 146. Read as linear it stays 0.502, encoded as 0.737, or
  // level 188.
  const std::vector<TGreyCase> Cases = {{"gamma 1.8", GreyProfile(1.8), 146},
                                        {"linear", GreyProfile(1.0), 188}};
  for (const TGreyCase& Case : Cases) {
    const std::array<uchar, 256> Levels = GreyToSrgbLevels(Case.Icc);
    // Checks the table itself against the figures worked out separately, before it serves as the
    // measure for the loader.
    EXPECT_NEAR(Levels[128], Case.MidGrey, 1) << Case.Name;
    const QString IccPath = Dir.filePath(QStringLiteral("grey.icc"));
    test::MustWrite(IccPath, Case.Icc);
    for (const char* Extension : {"jpg", "png", "tif"}) {
      SCOPED_TRACE(QStringLiteral("%1, %2").arg(Case.Name, Extension).toStdString());
      const QString Plain = Dir.filePath(QStringLiteral("plain.") + Extension);
      const QString Tagged = Dir.filePath(QStringLiteral("tagged.") + Extension);
      test::MustWrite(Plain, Encoded(GreyRamp(), Extension));
      // Starts each round as a byte copy of the plain file, so the profile of the previous case is
      // gone and the stored picture is the same in both.
      test::MustWrite(Tagged, ReadBytes(Plain));
      ASSERT_TRUE(RunProgram("exiftool",
                             {"-q", "-overwrite_original", "-ICC_Profile<=" + IccPath, Tagged}));
      const QImage Untagged = Loaded(Plain);
      ASSERT_FALSE(Untagged.isNull());
      // The levels are applied to the loaded untagged picture, not to the ramp, so whatever
      // encoding and loading do to the greys is in both sides of the comparison.
      const QImage Expected = GreyThroughLevels(Untagged, Levels);
      const QImage Converted = Loaded(Tagged);
      EXPECT_LE(MaxChannelDifference(Converted, Expected), 1);
      // With no difference above one level, a mean below 0.2 says that fewer than a fifth of the
      // channel values are off at all.
      EXPECT_LT(MeanChannelDifference(Converted, Expected), 0.2);
    }
  }
}

// The library's transform of the untagged pixels of the same photo.
QImage ThroughProfile(QImage Image, const QByteArray& Icc) {
  cmsHPROFILE Source =
      cmsOpenProfileFromMem(Icc.constData(), static_cast<cmsUInt32Number>(Icc.size()));
  cmsHPROFILE Srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM Transform =
      cmsCreateTransform(Source, TYPE_BGR_8, Srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                         cmsFLAGS_BLACKPOINTCOMPENSATION);
  // ASSERT can't be used in a function that returns a value, so the failure is recorded here and a
  // null image returned.
  EXPECT_NE(Transform, nullptr);
  if (Transform == nullptr) return QImage();
  // Goes row by row because the rows of a QImage may end in padding. Source and target are the
  // same row, which works since both formats take three bytes per pixel.
  for (int y = 0; y < Image.height(); ++y)
    cmsDoTransform(Transform, Image.scanLine(y), Image.scanLine(y),
                   static_cast<cmsUInt32Number>(Image.width()));
  cmsDeleteTransform(Transform);
  cmsCloseProfile(Srgb);
  cmsCloseProfile(Source);
  return Image;
}

// Tables beside sRGB's matrix and curves are what the library converts through.
TEST(SrgbBesideTables, ConvertsThroughTheTables) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QByteArray Icc = SrgbWithTables();
  for (const char* Extension : {"jpg", "png"}) {
    SCOPED_TRACE(Extension);
    const QString Plain = Dir.filePath(QStringLiteral("plain.") + Extension);
    const QString Tagged = Dir.filePath(QStringLiteral("tagged.") + Extension);
    // The same encoded bytes go into both files, so they differ only by the profile.
    const QByteArray Bytes = Encoded(Swatches(), Extension);
    test::MustWrite(Plain, Bytes);
    test::MustWrite(Tagged, QByteArrayView(Extension) == "jpg" ? JpegTagged(Bytes, Icc)
                                                               : PngTagged(Bytes, Icc));
    const QImage Untagged = Loaded(Plain);
    ASSERT_FALSE(Untagged.isNull());
    const QImage Expected = ThroughProfile(Untagged, Icc);
    ASSERT_GE(MeanChannelDifference(Expected, Untagged), 3.0);  // the tables do change colours
    const QImage Converted = Loaded(Tagged);
    // Judged by its matrix and curves alone the profile would be sRGB and the photo left as it
    // was. Such a result is at least 3.0 from Expected on average, so it can't meet these bounds.
    EXPECT_LE(MaxChannelDifference(Converted, Expected), 1);
    EXPECT_LT(MeanChannelDifference(Converted, Expected), 0.2);
  }
}

}  // namespace
}  // namespace larkspan
