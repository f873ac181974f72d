// The matrix profiles' own way to sRGB against LittleCMS's transform of the same profile, on
// every one of the 16.7 million colours.

#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>
#include <memory>
#include <vector>

#include <lcms2.h>

#include "imaging/PictureHelpers.h"
#include "imaging/colour/ColourMatrix.h"
#include "imaging/colour/LcmsHandles.h"

namespace larkspan {
namespace {

using picture_test::ReadBytes;

struct TTransformDeleter {
  void operator()(void* Transform) const { cmsDeleteTransform(Transform); }
};
using TTransform = std::unique_ptr<void, TTransformDeleter>;

// A profile the library can't open gives a null handle, which the tests catch with ASSERT_TRUE
// before they use it.
TProfile Open(const QByteArray& Icc) {
  return TProfile(cmsOpenProfileFromMem(Icc.constData(), static_cast<cmsUInt32Number>(Icc.size())));
}

// LittleCMS's transform as the program makes it.
TTransform LibraryTransform(void* Source) {
  // Srgb is closed when this function returns. A LittleCMS transform no longer needs its profiles
  // once it has been created, so the returned handle stays usable.
  const TProfile Srgb(cmsCreate_sRGBProfile());
  return TTransform(cmsCreateTransform(Source, TYPE_BGR_8, Srgb.get(), TYPE_BGR_8,
                                       INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE));
}

// Every colour once, a row of 4096 pixels for each of 4096 rows.
std::vector<uchar> EveryColour() {
  // 3u << 24 is 50,331,648 bytes: three channels for each of the 16,777,216 colours.
  std::vector<uchar> Pixels(3u << 24);
  // The bits of i are the colour itself, blue in the low byte: i = 0x123456 gives blue 0x56, green
  // 0x34 and red 0x12. The casts drop the higher bits.
  for (std::size_t i = 0; i < (1u << 24); ++i) {
    Pixels[3 * i] = static_cast<uchar>(i);
    Pixels[3 * i + 1] = static_cast<uchar>(i >> 8);
    Pixels[3 * i + 2] = static_cast<uchar>(i >> 16);
  }
  return Pixels;
}

TEST(ColourMatrix, GivesLittleCmsColoursWithinOneLevel) {
  const std::vector<uchar> Colours = EveryColour();
  const struct {
    const char* Name;
    QByteArray Icc;
  } Cases[] = {
      {"Debian's Adobe RGB", ReadBytes("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc")},
      {"Ghostscript's Adobe RGB", ReadBytes("/usr/share/color/icc/ghostscript/a98.icc")},
      {"ProPhoto", ReadBytes("/usr/share/color/icc/ghostscript/rommrgb.icc")},
      {"Display P3", picture_test::DisplayP3Profile()},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TProfile Source = Open(Case.Icc);
    ASSERT_TRUE(Source);
    const TTransform Library = LibraryTransform(Source.get());
    // Make is given the library's transform as well as the profile; a null result would mean that
    // the profile was not taken for a matrix one.
    const auto Conversion = TMatrixConversion::Make(Source.get(), Library.get());
    ASSERT_NE(Conversion, nullptr);
    std::vector<uchar> Expected(Colours.size());
    std::vector<uchar> Made(Colours.size());
    // The library counts pixels here, not bytes. Apply below covers the same 2^24 pixels as 4096
    // rows of 4096, with 3 * 4096 = 12,288 bytes from one row to the next.
    cmsDoTransform(Library.get(), Colours.data(), Expected.data(), 1u << 24);
    Conversion->Apply(Colours.data(), 3 * 4096, Made.data(), 3 * 4096, 4096, 4096);
    int Largest = 0;
    std::size_t Off = 0;
    for (std::size_t i = 0; i < Made.size(); ++i) {
      const int Difference = std::abs(int{Made[i]} - int{Expected[i]});
      Largest = std::max(Largest, Difference);
      Off += Difference != 0;
    }
    EXPECT_LE(Largest, 1);
    // Off counts channel values, not pixels, so 2% allows about 1,006,600 of the 50,331,648 to be
    // one level out.
    EXPECT_LE(static_cast<double>(Off) / static_cast<double>(Made.size()), 0.02);
  }
}

TEST(ColourMatrix, IsNotMadeForProfilesOfTables) {
  const TProfile Srgb(cmsCreate_sRGBProfile());
  const TProfile Cmyk = Open(ReadBytes("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
  ASSERT_TRUE(Cmyk);
  // The CMYK transform itself is an ordinary one; it's the profile, without a matrix and curves,
  // that must make Make return null.
  const TTransform Library(cmsCreateTransform(Cmyk.get(), TYPE_CMYK_8, Srgb.get(), TYPE_BGR_8,
                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
  EXPECT_EQ(TMatrixConversion::Make(Cmyk.get(), Library.get()), nullptr);
}

}  // namespace
}  // namespace larkspan
