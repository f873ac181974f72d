// The work a colour profile asks of LittleCMS, counted from its tags before the library sees
// it: crafted profiles over and under the bounds, the real profiles of the machine, and photos of
// every kind carrying a profile over them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "TestFiles.h"
#include "imaging/PictureHelpers.h"
#include "imaging/PictureLoader.h"
#include "imaging/colour/ColourProfile.h"
#include "imaging/colour/ProfileWork.h"

namespace larkspan {
namespace {

using picture_test::MeanChannelDifference;
using picture_test::RunProgram;

// ---- Profiles built byte by byte --------------------------------------------------------------

QByteArray Big16(quint32 Value) {
  QByteArray Bytes(2, '\0');
  qToBigEndian<quint16>(static_cast<quint16>(Value), Bytes.data());
  return Bytes;
}

QByteArray Big32(quint32 Value) {
  QByteArray Bytes(4, '\0');
  qToBigEndian<quint32>(Value, Bytes.data());
  return Bytes;
}

QByteArray Fixed(double Value) {
  return Big32(static_cast<quint32>(static_cast<qint32>(Value * 65536)));
}

QByteArray Float(float Value) {
  quint32 Bits = 0;
  std::memcpy(&Bits, &Value, 4);
  return Big32(Bits);
}

QByteArray Padded4(QByteArray Data) {
  while (Data.size() % 4 != 0) Data += '\0';
  return Data;
}

// A type's signature and its four reserved bytes before Body.
QByteArray Typed(const char* Signature, const QByteArray& Body) {
  return QByteArray(Signature, 4) + QByteArray(4, '\0') + Body;
}

QByteArray Xyz(double X, double Y, double Z) {
  return Typed("XYZ ", Fixed(X) + Fixed(Y) + Fixed(Z));
}

QByteArray GammaCurve(double Gamma) {
  return Padded4(Typed("curv", Big32(1) + Big16(static_cast<quint32>(Gamma * 256))));
}

// A curv table of Entries levels rising from First.
QByteArray TableCurve(quint32 Entries, quint32 First = 0) {
  QByteArray Body = Big32(Entries);
  for (quint32 i = 0; i < Entries; ++i) Body += Big16(std::min<quint32>(First + i * 16, 65535));
  return Padded4(Typed("curv", Body));
}

// A segmented curve of identity formulas whose break points all lie above 1, so that the
// library's search from the last segment crosses every one; Sampled adds a sampled segment of
// that many points at the end.
QByteArray SegmentedCurve(quint32 Formulas, quint32 Sampled = 0) {
  const quint32 Segments = Formulas + (Sampled > 0 ? 1 : 0);
  QByteArray Curve = Typed("curf", Big16(Segments) + Big16(0));
  for (quint32 i = 0; i + 1 < Segments; ++i) Curve += Float(1.0F + static_cast<float>(i));
  const QByteArray Formula =
      Typed("parf", Big16(0) + Big16(0)) + Float(1) + Float(1) + Float(0) + Float(0);
  for (quint32 i = 0; i < Formulas; ++i) Curve += Formula;
  if (Sampled > 0) {
    Curve += Typed("samf", Big32(Sampled));
    for (quint32 i = 0; i < std::min<quint32>(Sampled, 4096); ++i) Curve += Float(0.5F);
  }
  return Curve;
}

// A curve set of Channels curves all pointing at one curve.
QByteArray CurveSet(quint16 Channels, const QByteArray& Curve) {
  const quint32 Head = 12 + 8 * Channels;
  QByteArray Set = Typed("cvst", Big16(Channels) + Big16(Channels));
  for (quint16 i = 0; i < Channels; ++i) Set += Big32(Head) + Big32(Curve.size());
  return Set + Curve;
}

QByteArray IdentityMatrixElement() {
  QByteArray Element = Typed("matf", Big16(3) + Big16(3));
  for (int i = 0; i < 9; ++i) Element += Float(i % 4 == 0 ? 1 : 0);
  for (int i = 0; i < 3; ++i) Element += Float(0);
  return Element;
}

// A float CLUT element declaring Points per input, with one point stored.
QByteArray ClutElement(quint8 Points) {
  QByteArray Grid(16, '\0');
  for (int i = 0; i < 3; ++i) Grid[i] = static_cast<char>(Points);
  return Typed("clut", Big16(3) + Big16(3)) + Grid + Float(0) + Float(0) + Float(0);
}

// A multiProcessElements tag of Count elements, every one the same bytes.
QByteArray Pipeline(quint32 Count, const QByteArray& Element) {
  const quint32 Table = 16 + 8 * Count;
  QByteArray Tag = Typed("mpet", Big16(3) + Big16(3) + Big32(Count));
  for (quint32 i = 0; i < Count; ++i) Tag += Big32(Table) + Big32(Element.size());
  return Tag + Element;
}

// An lutAtoB of Channels channels: A and B curves and a CLUT declaring Points per input, with
// one point stored.
QByteArray LutAtoB(quint8 Points, quint8 Channels = 3) {
  QByteArray Grid(16, '\0');
  for (int i = 0; i < std::min<int>(Channels, 16); ++i) Grid[i] = static_cast<char>(Points);
  const QByteArray Clut = Padded4(Grid + QByteArray("\1\0\0\0", 4) + QByteArray(3, '\0'));
  const QByteArray Curve = GammaCurve(1.0);
  const quint32 ClutAt = 32;
  const quint32 AAt = ClutAt + Clut.size();
  const quint32 BAt = AAt + Curve.size() * Channels;
  QByteArray Curves;
  for (int i = 0; i < Channels; ++i) Curves += Curve;
  return Typed("mAB ", QByteArray(1, char(Channels)) + char(3) + Big16(0) + Big32(BAt) + Big32(0) +
                           Big32(0) + Big32(ClutAt) + Big32(AAt)) +
         Clut + Curves + Curves.left(Curve.size() * 3);
}

// An lut16 (mft2) or lut8 (mft1) of three channels and Points per input, tables of two entries.
QByteArray Lut(bool Sixteen, quint8 Points) {
  QByteArray Body = QByteArray(1, 3) + char(3) + char(Points) + char(0);
  for (int i = 0; i < 9; ++i) Body += Fixed(i % 4 == 0 ? 1 : 0);
  if (Sixteen) Body += Big16(2) + Big16(2) + QByteArray(12, '\0');
  return Typed(Sixteen ? "mft2" : "mft1", Body);
}

using TTags = std::vector<std::pair<QByteArray, QByteArray>>;

// A version 4.3 RGB display profile of Tags; equal data is stored once and its tags linked.
QByteArray Profile(const TTags& Tags) {
  const quint32 First = 128 + 4 + 12 * static_cast<quint32>(Tags.size());
  QByteArray Table = Big32(static_cast<quint32>(Tags.size()));
  QByteArray Body;
  std::vector<std::pair<QByteArray, quint32>> Stored;
  for (const auto& Tag : Tags) {
    const QByteArray& Signature = Tag.first;
    const QByteArray& Data = Tag.second;  // a plain name: clang 14 captures no binding
    quint32 At = 0;
    const auto Same = std::find_if(Stored.begin(), Stored.end(),
                                   [&Data](const auto& Earlier) { return Earlier.first == Data; });
    if (Same != Stored.end()) {
      At = Same->second;
    } else {
      At = First + static_cast<quint32>(Body.size());
      Stored.emplace_back(Data, At);
      Body += Padded4(Data);
    }
    Table += Signature + Big32(At) + Big32(static_cast<quint32>(Data.size()));
  }
  QByteArray Header = Big32(First + static_cast<quint32>(Body.size())) + "lcms" +
                      Big32(0x04300000) + "mntrRGB XYZ " + QByteArray(12, '\0') + "acspAPPL" +
                      QByteArray(20, '\0') + Big32(1) + Fixed(0.9642) + Fixed(1.0) + Fixed(0.8249) +
                      "lcms" + QByteArray(44, '\0');
  return Header + Table + Body;
}

// Adobe RGB's colorants with one gamma curve linked to all three channels, and Extra.
QByteArray ShaperProfile(const TTags& Extra = {}, double Gamma = 2.2) {
  TTags Tags = {{"wtpt", Xyz(0.9642, 1.0, 0.8249)},
                {"rXYZ", Xyz(0.6097, 0.3111, 0.0195)},
                {"gXYZ", Xyz(0.2053, 0.6257, 0.0609)},
                {"bXYZ", Xyz(0.1492, 0.0632, 0.7446)},
                {"rTRC", GammaCurve(Gamma)},
                {"gTRC", GammaCurve(Gamma)},
                {"bTRC", GammaCurve(Gamma)}};
  Tags.insert(Tags.end(), Extra.begin(), Extra.end());
  return Profile(Tags);
}

// A D2B1 chaining Stages curve sets of three channels that share one curve of Segments formula
// segments: the library takes it before the matrix, and reads RGB as XYZ through it.
QByteArray SegmentedProfile(quint32 Stages, quint32 Segments) {
  return ShaperProfile({{"D2B1", Pipeline(Stages, CurveSet(3, SegmentedCurve(Segments)))}});
}

// Segments the bound allows, over the three channels of one curve set.
constexpr quint32 kSegmentsPerChannelAtBound =
    static_cast<quint32>(kMaxProfileWork / kSegmentWork / 3);

// ---- What a profile asks for ------------------------------------------------------------------

struct TWorkCase {
  const char* Name;
  QByteArray Icc;
  bool Over;
  std::uint64_t Entries = 0;  // expected when under the bounds
  std::uint64_t Segments = 0;
};

std::vector<TWorkCase> WorkCases() {
  const quint32 Edge = kSegmentsPerChannelAtBound;
  return {
      {"matrix and linked curves", ShaperProfile(), false, 1, 0},
      {"three curve tables",
       Profile({{"rTRC", TableCurve(4096, 0)},
                {"gTRC", TableCurve(4096, 1)},
                {"bTRC", TableCurve(4096, 2)}}),
       false, 3 * 4096, 0},
      {"a curve set of few segments", SegmentedProfile(1, 4), false, 1, 12},
      {"segments at the bound", SegmentedProfile(1, Edge), false, 1, 3 * Edge},
      {"segments one over", SegmentedProfile(1, Edge + 1), true},
      {"8 stages of 65,535 segments", SegmentedProfile(8, 65535), true},
      {"64 stages of 65,535 segments", SegmentedProfile(64, 65535), true},
      {"8 stages sharing 64 segments", SegmentedProfile(8, 64), true},
      {"a sampled segment",
       ShaperProfile({{"D2B1", Pipeline(1, CurveSet(3, SegmentedCurve(1, 1000)))}}), false,
       1 + 3 * 1000, 6},
      {"a sampled segment of 100 million points",
       ShaperProfile({{"D2B1", Pipeline(1, CurveSet(3, SegmentedCurve(1, 100'000'000)))}}), true},
      {"64 matrices", ShaperProfile({{"D2B1", Pipeline(64, IdentityMatrixElement())}}), false,
       1 + 64 * 12, 0},
      {"65 matrices", ShaperProfile({{"D2B1", Pipeline(65, IdentityMatrixElement())}}), true},
      {"a float CLUT of 17 points", ShaperProfile({{"D2B1", Pipeline(1, ClutElement(17))}}), false,
       1 + 17 * 17 * 17 * 3, 0},
      {"a float CLUT of 255 points", ShaperProfile({{"D2B1", Pipeline(1, ClutElement(255))}}),
       true},
      {"an lutAtoB of 33 points", ShaperProfile({{"A2B0", LutAtoB(33)}}), false,
       1 + 33 * 33 * 33 * 3 + 6, 0},
      {"an lutAtoB of 255 points", ShaperProfile({{"A2B0", LutAtoB(255)}}), true},
      {"an lutAtoB of 17 inputs", ShaperProfile({{"A2B0", LutAtoB(2, 17)}}), true},
      {"an lut16 of 33 points", ShaperProfile({{"A2B0", Lut(true, 33)}}), false,
       1 + 33 * 33 * 33 * 3 + 12, 0},
      {"an lut16 of 255 points", ShaperProfile({{"A2B0", Lut(true, 255)}}), true},
      {"an lut8 of 33 points", ShaperProfile({{"A2B0", Lut(false, 33)}}), false,
       1 + 33 * 33 * 33 * 3 + 256 * 6, 0},
      {"an lut8 of 255 points", ShaperProfile({{"B2A0", Lut(false, 255)}}), true},
  };
}

// Each crafted profile is counted from its headers, and one over a bound never reaches the
// library: ClassifyProfile and the transform cache give nothing without opening it.
TEST(ProfileWork, CraftedProfilesAreCountedBeforeTheLibrary) {
  for (const TWorkCase& Case : WorkCases()) {
    SCOPED_TRACE(Case.Name);
    const TProfileWork Work = CountProfileWork(Case.Icc);
    EXPECT_EQ(Work.Over(), Case.Over);
    EXPECT_EQ(IsProfileIgnored(Case.Icc), Case.Over);
    if (!Case.Over) {
      EXPECT_EQ(Work.Entries, Case.Entries);
      EXPECT_EQ(Work.Segments, Case.Segments);
    }
    const std::uint64_t Before = ProfilesOpenedByLibrary();
    const TProfileMeaning Meaning = ClassifyProfile(Case.Icc, TSourcePixels::Bgr);
    TTransformCache Cache;
    const auto Transform = Cache.ToSrgb(Case.Icc, TSourcePixels::Bgr);
    if (Case.Over) {
      EXPECT_EQ(Meaning, TProfileMeaning::None);
      EXPECT_EQ(Transform, nullptr);
      EXPECT_EQ(ProfilesOpenedByLibrary(), Before);
    } else {
      EXPECT_GT(ProfilesOpenedByLibrary(), Before);
    }
  }
}

// Profiles cut anywhere, or whose offsets point anywhere, are counted within their bytes.
TEST(ProfileWork, DamagedProfilesAreCountedWithinTheirBytes) {
  const QByteArray Whole = SegmentedProfile(2, 16);
  for (qsizetype Size = 0; Size < Whole.size(); Size += 7) {
    const TProfileWork Work = CountProfileWork(Whole.left(Size));
    EXPECT_LE(Work.Segments, 2u * 3 * 16) << Size;
  }
  QByteArray Wild = Whole;
  for (qsizetype At = 128; At + 4 <= Wild.size(); At += 4) {
    QByteArray Changed = Wild;
    qToBigEndian<quint32>(0xFFFFFFF0U, Changed.data() + At);
    EXPECT_LE(CountProfileWork(Changed).Stages, 0xFFFFFFF0U) << At;
  }
}

// The walk's own work has a bound whatever the bytes: the most tags, each the most elements of
// the most curves, all sharing their bytes and listed under sizes that differ, so that none is
// taken for another; the tag table lists twice as many tags as are read.
TEST(ProfileWork, TheWalkReadsABoundedNumberOfHeaders) {
  constexpr quint32 kTags = 100;
  constexpr quint32 kChannels = 16;
  constexpr quint32 kElements = kMaxProfileStages;
  const QByteArray Tag =
      Pipeline(kElements, CurveSet(kChannels, Typed("curf", Big16(0) + Big16(0))));
  const quint32 First = 128 + 4 + 12 * 2 * kTags;
  QByteArray Icc = Profile({}).left(128) + Big32(2 * kTags);
  for (quint32 i = 0; i < 2 * kTags; ++i)
    Icc += QByteArray("D2B1") + Big32(First) + Big32(static_cast<quint32>(Tag.size()) + i);
  Icc += Tag;
  qToBigEndian<quint32>(static_cast<quint32>(Icc.size()), Icc.data());
  const TProfileWork Work = CountProfileWork(Icc);
  EXPECT_FALSE(Work.Over());
  EXPECT_EQ(Work.Stages, kElements);
  // Each tag: its entry, its type, and each element with each of its curves.
  EXPECT_EQ(Work.Headers, kTags * (2 + kElements * (1 + kChannels)));
  EXPECT_LE(Work.Headers, kMaxProfileHeaders);
}

// Every profile of the machine's collections (Debian's icc-profiles-free, Ghostscript's) and the
// built-in ones stays far under the bounds: a tenth of the work at most.
TEST(ProfileWork, RealProfilesStayFarUnder) {
  QStringList Files;
  for (const QString& Folder : {picture_test::kDebianProfiles, picture_test::kGhostscriptProfiles})
    for (const QString& Name :
         QDir(Folder).entryList({"*.icc", "*.icm", "*.ICC", "*.ICM"}, QDir::Files))
      Files << Folder + Name;
  ASSERT_GE(Files.size(), 20);
  std::vector<std::pair<QString, QByteArray>> Profiles = {{"Adobe RGB", AdobeRgbProfile()}};
  for (const QString& File : Files) Profiles.emplace_back(File, picture_test::ReadBytes(File));
  for (const auto& [Name, Icc] : Profiles) {
    const TProfileWork Work = CountProfileWork(Icc);
    EXPECT_LE(Work.Units(), kMaxProfileWork / 10) << Name.toStdString();
    EXPECT_LE(Work.Stages, kMaxProfileStages / 4) << Name.toStdString();
    EXPECT_FALSE(IsProfileIgnored(Icc)) << Name.toStdString();
  }
}

// ---- Photos carrying such a profile -----------------------------------------------------------

// The picture of Png as a file Out of its extension's kind, tagged with the profile in the file
// Icc unless it is empty: exiftool tags the file, and heif-enc takes the profile of the PNG it
// encodes into its colr box.
bool MakePhoto(const QString& Png, const QString& Icc, const QString& Out) {
  const auto Tag = [&Icc](const QString& File) {
    return Icc.isEmpty() ||
           RunProgram("exiftool", {"-q", "-overwrite_original", "-ICC_Profile<=" + Icc, File});
  };
  if (Out.endsWith(QLatin1String(".heic"))) {
    const QString Source = Out + QStringLiteral(".png");
    return QFile::copy(Png, Source) && Tag(Source) &&
           RunProgram("heif-enc", {"-q", "90", "-o", Out, Source});
  }
  return RunProgram("convert", {Png, "-quality", "95", Out}) && Tag(Out);
}

// The profile over the bound leaves every kind of photo as it is without the profile, the
// library never opening it, and the loader says so; the same profile with few segments
// converts, so each route does hand the profile over.
TEST(ProfileWork, PhotosOfEveryKindLoadUntagged) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const auto Path = [&Dir](const QString& Name) { return Dir.filePath(Name); };
  test::MustWrite(Path("over.icc"), SegmentedProfile(8, 64));
  test::MustWrite(Path("under.icc"), SegmentedProfile(1, 4));
  const QString Png = Path("picture.png");
  ASSERT_TRUE(RunProgram("convert", {"-size", "16x16", "gradient:#c06040-#40a0e0", Png}));
  for (const char* Extension : {"jpg", "png", "tif", "webp", "heic"}) {
    SCOPED_TRACE(Extension);
    const QString Plain = Path(QStringLiteral("plain.") + Extension);
    const QString Over = Path(QStringLiteral("over.") + Extension);
    const QString Under = Path(QStringLiteral("under.") + Extension);
    ASSERT_TRUE(MakePhoto(Png, {}, Plain));
    ASSERT_TRUE(MakePhoto(Png, Path("over.icc"), Over));
    ASSERT_TRUE(MakePhoto(Png, Path("under.icc"), Under));
    QImage Untagged;
    ASSERT_FALSE(LoadFittedPicture(Plain, Untagged, 64, 64, false).ProfileIgnored);
    QImage Ignored;
    const std::uint64_t Before = ProfilesOpenedByLibrary();
    EXPECT_TRUE(LoadFittedPicture(Over, Ignored, 64, 64, false).ProfileIgnored);
    EXPECT_EQ(ProfilesOpenedByLibrary(), Before);
    EXPECT_LT(MeanChannelDifference(Ignored, Untagged), 1.0);
    QImage Converted;
    EXPECT_FALSE(LoadFittedPicture(Under, Converted, 64, 64, false).ProfileIgnored);
    EXPECT_GE(MeanChannelDifference(Converted, Untagged), 3.0);
  }
}

}  // namespace
}  // namespace larkspan
