#include "imaging/colour/ColourProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "imaging/base/TiffReader.h"
#include "imaging/colour/LcmsHandles.h"

namespace larkspan {

namespace {

constexpr std::uint16_t kExifIfdTag = 0x8769;
constexpr std::uint16_t kInteropIfdTag = 0xA005;
constexpr std::uint16_t kInteropIndexTag = 0x0001;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeLong = 4;

// Colorants are stored as s15Fixed16 numbers, so profiles written by different tools differ in
// the last digits; curves are compared in output units of 0 to 1, well under half a level.
constexpr double kColorantTolerance = 0.001;
constexpr double kCurveTolerance = 0.002;
constexpr int kCurveSamples = 64;

// The size the profile's header declares, its first four bytes, big-endian.
qint64 DeclaredSize(const QByteArray& Icc) {
  if (Icc.size() < 4) return -1;
  const auto* Bytes = reinterpret_cast<const unsigned char*>(Icc.constData());
  return qint64{Bytes[0]} << 24 | Bytes[1] << 16 | Bytes[2] << 8 | Bytes[3];
}

std::atomic<std::uint64_t> LibraryOpens{0};

// Null for a profile that the library refuses, that lost its end (the library reads tags
// lazily and would find the missing ones only one at a time) or that is over the limits.
TProfile OpenProfile(const QByteArray& Icc) {
  if (Icc.isEmpty() || DeclaredSize(Icc) > Icc.size() || IsProfileIgnored(Icc)) return TProfile();
  ++LibraryOpens;
  return TProfile(cmsOpenProfileFromMem(Icc.constData(), static_cast<cmsUInt32Number>(Icc.size())));
}

bool SameColorant(const cmsCIEXYZ& A, const cmsCIEXYZ& B) {
  return std::abs(A.X - B.X) <= kColorantTolerance && std::abs(A.Y - B.Y) <= kColorantTolerance &&
         std::abs(A.Z - B.Z) <= kColorantTolerance;
}

bool SameCurve(const cmsToneCurve* A, const cmsToneCurve* B) {
  for (int i = 0; i < kCurveSamples; ++i) {
    const float In = static_cast<float>(i) / (kCurveSamples - 1);
    if (std::abs(cmsEvalToneCurveFloat(A, In) - cmsEvalToneCurveFloat(B, In)) > kCurveTolerance)
      return false;
  }
  return true;
}

// Whether the library takes a device-to-PCS table for a relative colorimetric source rather
// than the matrix and curves: the float table of the intent, else its 16-bit one, else the
// perceptual one.
bool HasInputTables(void* Profile) {
  return cmsIsTag(Profile, cmsSigDToB1Tag) || cmsIsTag(Profile, cmsSigAToB1Tag) ||
         cmsIsTag(Profile, cmsSigAToB0Tag);
}

const TProfile& LibrarySrgb() {
  static const TProfile Srgb(cmsCreate_sRGBProfile());
  return Srgb;
}

// The matrix and curves of an RGB profile against those of the library's sRGB; a profile built
// from tables alone is never taken for sRGB, and is converted instead.
bool MatchesSrgb(void* Profile) {
  const TProfile& Srgb = LibrarySrgb();
  constexpr std::array<cmsTagSignature, 3> Colorants = {
      cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  constexpr std::array<cmsTagSignature, 3> Curves = {cmsSigRedTRCTag, cmsSigGreenTRCTag,
                                                     cmsSigBlueTRCTag};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* Colorant = static_cast<const cmsCIEXYZ*>(cmsReadTag(Profile, Colorants[i]));
    const auto* Curve = static_cast<const cmsToneCurve*>(cmsReadTag(Profile, Curves[i]));
    if (Colorant == nullptr || Curve == nullptr) return false;
    if (!SameColorant(*Colorant,
                      *static_cast<const cmsCIEXYZ*>(cmsReadTag(Srgb.get(), Colorants[i]))) ||
        !SameCurve(Curve, static_cast<const cmsToneCurve*>(cmsReadTag(Srgb.get(), Curves[i]))))
      return false;
  }
  return true;
}

// A grey profile whose curve is sRGB's: its levels already show as untagged grey does.
bool MatchesSrgbGrey(void* Profile) {
  const auto* Curve = static_cast<const cmsToneCurve*>(cmsReadTag(Profile, cmsSigGrayTRCTag));
  return Curve != nullptr && SameCurve(Curve, static_cast<const cmsToneCurve*>(cmsReadTag(
                                                  LibrarySrgb().get(), cmsSigRedTRCTag)));
}

bool IsRgb(TSourcePixels Pixels) {
  return Pixels == TSourcePixels::Bgr;
}

cmsColorSpaceSignature ProfileSpace(TSourcePixels Pixels) {
  switch (Pixels) {
    case TSourcePixels::Bgr:
      return cmsSigRgbData;
    case TSourcePixels::Grey:
      return cmsSigGrayData;
    case TSourcePixels::Cmyk:
    case TSourcePixels::InvertedCmyk:
    case TSourcePixels::Cmyk16:
      return cmsSigCmykData;
  }
  return cmsSigRgbData;
}

cmsUInt32Number InputFormat(TSourcePixels Pixels) {
  switch (Pixels) {
    case TSourcePixels::Bgr:
      return TYPE_BGR_8;
    case TSourcePixels::Grey:  // the first of three equal bytes
      return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);
    case TSourcePixels::Cmyk:
      return TYPE_CMYK_8;
    case TSourcePixels::InvertedCmyk:
      return TYPE_CMYK_8_REV;
    case TSourcePixels::Cmyk16:
      return TYPE_CMYK_16;
  }
  return TYPE_BGR_8;
}

std::shared_ptr<const TColourTransform> MakeTransform(const QByteArray& Icc, TSourcePixels Pixels) {
  if (ClassifyProfile(Icc, Pixels) != TProfileMeaning::Source) return nullptr;
  const TProfile Source = OpenProfile(Icc);
  const TProfile Srgb(cmsCreate_sRGBProfile());
  TColourTransform::THandle Handle(cmsCreateTransform(
      Source.get(), InputFormat(Pixels), Srgb.get(), TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE));
  if (!Handle) return nullptr;  // a profile that cannot serve as a source counts as none
  std::unique_ptr<const TMatrixConversion> Fast;
  if (Pixels == TSourcePixels::Bgr) Fast = TMatrixConversion::Make(Source.get(), Handle.get());
  return std::make_shared<const TColourTransform>(std::move(Handle), std::move(Fast));
}

// The offset held by a LONG entry pointing to another directory.
bool FindSubDirectory(const TTiffReader& Tiff, std::uint32_t IfdOffset, std::uint16_t Tag,
                      std::uint32_t& SubOffset) {
  TTiffEntry Entry;
  return Tiff.FindEntry(IfdOffset, Tag, Entry) && Entry.Type == kTypeLong && Entry.Items == 1 &&
         Tiff.Read32(Entry.ValueOffset, SubOffset);
}

}  // namespace

bool IsProfileIgnored(const QByteArray& Icc) {
  return Icc.size() > kMaxProfileBytes || CountProfileWork(Icc).Over();
}

std::uint64_t ProfilesOpenedByLibrary() {
  return LibraryOpens.load();
}

bool ExifSaysAdobeRgb(const unsigned char* Data, std::size_t Size) {
  if (!StartsWithExifHeader(Data, Size)) return false;
  TTiffReader Tiff(Data + kExifHeaderSize, Size - kExifHeaderSize);
  std::uint32_t Ifd0 = 0;
  std::uint32_t ExifIfd = 0;
  std::uint32_t InteropIfd = 0;
  TTiffEntry Index;
  unsigned char Value[3] = {};
  return Tiff.ReadByteOrder() && Tiff.Read32(4, Ifd0) &&
         FindSubDirectory(Tiff, Ifd0, kExifIfdTag, ExifIfd) &&
         FindSubDirectory(Tiff, ExifIfd, kInteropIfdTag, InteropIfd) &&
         Tiff.FindEntry(InteropIfd, kInteropIndexTag, Index) && Index.Type == kTypeAscii &&
         Index.Items >= 3 && Index.Items <= 4 && Tiff.ReadBytes(Index.ValueOffset, Value, 3) &&
         std::memcmp(Value, "R03", 3) == 0;
}

const QByteArray& AdobeRgbProfile() {
  static const QByteArray Bytes = [] {
    cmsCIExyY White{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE Primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* Gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* Curves[3] = {Gamma, Gamma, Gamma};
    const TProfile Profile(cmsCreateRGBProfile(&White, &Primaries, Curves));
    cmsFreeToneCurve(Gamma);
    cmsMLU* Description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(Description, "en", "US", "Adobe RGB (1998)");
    cmsWriteTag(Profile.get(), cmsSigProfileDescriptionTag, Description);
    cmsMLUfree(Description);
    cmsUInt32Number Size = 0;
    cmsSaveProfileToMem(Profile.get(), nullptr, &Size);
    QByteArray Saved(static_cast<qsizetype>(Size), '\0');
    cmsSaveProfileToMem(Profile.get(), Saved.data(), &Size);
    return Saved;
  }();
  return Bytes;
}

TProfileMeaning ClassifyProfile(const QByteArray& Icc, TSourcePixels Pixels) {
  const TProfile Profile = OpenProfile(Icc);
  if (!Profile) return TProfileMeaning::None;
  if (cmsGetColorSpace(Profile.get()) != ProfileSpace(Pixels)) return TProfileMeaning::None;
  if (HasInputTables(Profile.get())) return TProfileMeaning::Source;
  if (IsRgb(Pixels) && MatchesSrgb(Profile.get())) return TProfileMeaning::Srgb;
  if (Pixels == TSourcePixels::Grey && MatchesSrgbGrey(Profile.get())) return TProfileMeaning::Srgb;
  return TProfileMeaning::Source;
}

void TColourTransform::TDeleter::operator()(void* Transform) const {
  cmsDeleteTransform(Transform);
}

void TColourTransform::Apply(const uchar* In, qsizetype InStride, uchar* Out, qsizetype OutStride,
                             int Width, int Height) const {
  if (Width <= 0 || Height <= 0) return;
  if (Fast_) return Fast_->Apply(In, InStride, Out, OutStride, Width, Height);
  cmsDoTransformLineStride(Handle_.get(), In, Out, static_cast<cmsUInt32Number>(Width),
                           static_cast<cmsUInt32Number>(Height),
                           static_cast<cmsUInt32Number>(InStride),
                           static_cast<cmsUInt32Number>(OutStride), 0, 0);
}

void ConvertToSrgb(QImage& Image, const TColourTransform& Transform) {
  Q_ASSERT(Image.format() == QImage::Format_BGR888);
  uchar* Pixels = Image.bits();  // detaches a shared image first
  Transform.Apply(Pixels, Image.bytesPerLine(), Pixels, Image.bytesPerLine(), Image.width(),
                  Image.height());
}

bool ConvertToSrgb(QImage& Image, const TColourSource& Source, TTransformCache& Cache) {
  const std::shared_ptr<const TColourTransform> Transform = Cache.ToSrgb(Source.Icc, Source.Pixels);
  if (!Transform) return false;
  ConvertToSrgb(Image, *Transform);
  return true;
}

std::shared_ptr<const TColourTransform> TTransformCache::ToSrgb(const QByteArray& Icc,
                                                                TSourcePixels Pixels) {
  // Not kept: an entry would hold the oversized bytes alive.
  if (Icc.isEmpty() || Icc.size() > kMaxProfileBytes) return nullptr;
  const std::size_t Hash = std::hash<std::string_view>()(
      std::string_view(Icc.constData(), static_cast<std::size_t>(Icc.size())));
  std::lock_guard Lock(Mutex_);
  const auto Found = std::find_if(Entries_.begin(), Entries_.end(), [&](const TEntry& Entry) {
    return Entry.Hash == Hash && Entry.Pixels == Pixels && Entry.Icc == Icc;
  });
  if (Found != Entries_.end()) {
    std::rotate(Entries_.begin(), Found, Found + 1);
    return Entries_.front().Transform;
  }
  // Made under the lock: two workers meeting a new profile at once build it only once.
  Entries_.insert(Entries_.begin(), TEntry{Hash, Pixels, Icc, MakeTransform(Icc, Pixels)});
  if (Entries_.size() > Capacity_) Entries_.pop_back();
  return Entries_.front().Transform;
}

std::size_t TTransformCache::Size() const {
  std::lock_guard Lock(Mutex_);
  return Entries_.size();
}

TTransformCache& TTransformCache::Shared() {
  static TTransformCache Cache;
  return Cache;
}

}  // namespace larkspan
