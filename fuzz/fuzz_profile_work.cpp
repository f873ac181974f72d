// Any bytes as an ICC profile. The walk that counts LittleCMS's work before the library sees a
// profile (CountProfileWork) reads within the bytes, ends within kMaxProfileHeaders headers,
// keeps its sums saturated, and never counts more for the profile cut short than for the whole
// one. A profile it finds within the bounds goes through the colour code's own way to the
// library (ClassifyProfile, the transform cache, a few pixels converted), which libFuzzer's
// -timeout holds to its time; one over the bounds never reaches the library.

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "FuzzInput.h"
#include "imaging/colour/ColourProfile.h"
#include "imaging/colour/ProfileWork.h"
#include "support/Error.h"

namespace {

using namespace larkspan;

// The saturation value of the walk's sums: they never wrap.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max() / 2;

// The pixels a profile of the header's colour space converts; other spaces are tried as RGB,
// which the colour code refuses.
TSourcePixels PixelsFor(const std::uint8_t* Data, std::size_t Size) {
  constexpr std::size_t kColourSpace = 16;
  if (Size < kColourSpace + 4) return TSourcePixels::Bgr;
  if (std::memcmp(Data + kColourSpace, "GRAY", 4) == 0) return TSourcePixels::Grey;
  if (std::memcmp(Data + kColourSpace, "CMYK", 4) == 0) return TSourcePixels::Cmyk;
  return TSourcePixels::Bgr;
}

void CheckSums(const TProfileWork& Work) {
  if (Work.Entries > kSaturated || Work.Segments > kSaturated || Work.Units() > kSaturated)
    fuzz::Fail("a sum of the work went past its saturation");
  const std::uint64_t SegmentUnits =
      Work.Segments > kSaturated / kSegmentWork ? kSaturated : Work.Segments * kSegmentWork;
  if (Work.Units() < Work.Entries || Work.Units() < SegmentUnits)
    fuzz::Fail("the units count less than their parts");
  if (Work.Over() != (Work.Units() > kMaxProfileWork || Work.Stages > kMaxProfileStages))
    fuzz::Fail("Over disagrees with the bounds");
  if (Work.Headers > kMaxProfileHeaders) fuzz::Fail("the walk read more headers than its bound");
}

// The profile cut at Cut asks no more than the whole one, whose walk is within the bounds.
void CheckCut(const std::uint8_t* Data, std::size_t Cut, const TProfileWork& Whole) {
  const TProfileWork Part = CountProfileWork(
      QByteArray::fromRawData(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Cut)));
  CheckSums(Part);
  if (Part.Over() || Part.Entries > Whole.Entries || Part.Segments > Whole.Segments ||
      Part.Stages > Whole.Stages || Part.Headers > Whole.Headers)
    fuzz::Fail("the profile cut short counts more than the whole one");
}

// The colour code's way to the library: classified, made a transform of and applied to a row.
TProfileMeaning OpenThroughColourCode(const QByteArray& Icc, TSourcePixels Pixels) {
  const TProfileMeaning Meaning = ClassifyProfile(Icc, Pixels);
  TTransformCache Cache;  // its own: an entry holds the input's bytes
  const auto Transform = Cache.ToSrgb(Icc, Pixels);
  if (Transform && Meaning != TProfileMeaning::Source)
    fuzz::Fail("a transform for a profile that is not a source");
  if (Transform) {
    constexpr int kWidth = 8;
    std::array<uchar, kWidth * 8> In{};  // room for 16-bit CMYK
    for (std::size_t i = 0; i < In.size(); ++i) In[i] = static_cast<uchar>(i * 37);
    std::array<uchar, kWidth * 3> Out{};
    Transform->Apply(In.data(), static_cast<qsizetype>(In.size()), Out.data(),
                     static_cast<qsizetype>(Out.size()), kWidth, 1);
  }
  return Meaning;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // Not copied: the walk's reads past the end meet the fuzzer's own buffer's edge.
  const QByteArray Icc =
      QByteArray::fromRawData(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  const TProfileWork Work = CountProfileWork(Icc);
  CheckSums(Work);
  if (!Work.Over()) {
    for (const std::size_t Cut : {Size / 2, Size * 7 / 8, Size - std::min<std::size_t>(Size, 1),
                                  Size - std::min<std::size_t>(Size, 4)})
      CheckCut(Data, Cut, Work);
  }
  if (IsProfileIgnored(Icc) != (Work.Over() || Icc.size() > kMaxProfileBytes))
    fuzz::Fail("IsProfileIgnored disagrees with the walk");

  const std::uint64_t Opened = ProfilesOpenedByLibrary();
  TProfileMeaning Meaning = TProfileMeaning::None;
  try {
    Meaning = OpenThroughColourCode(Icc, PixelsFor(Data, Size));
  } catch (const Error& Failure) {
    fuzz::Refused(Failure.message());
    return 0;
  }
  if (Work.Over()) {
    if (Meaning != TProfileMeaning::None || ProfilesOpenedByLibrary() != Opened)
      fuzz::Fail("a profile over the bounds reached the library");
    fuzz::Refused(QStringLiteral("over the bounds"));
  } else if (Meaning == TProfileMeaning::None) {
    fuzz::Refused(QStringLiteral("refused by the library"));
  }
  return 0;
}
