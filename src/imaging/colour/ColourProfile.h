#pragma once

// Cameras and phones tag photos with a wider gamut than sRGB (Adobe RGB, Display P3) in an ICC
// profile; browsers take untagged values as sRGB, so the pixels are brought to sRGB through the
// photo's own profile before they are written untagged.

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/base/DecodedPicture.h"
#include "imaging/colour/ColourMatrix.h"
#include "imaging/colour/ProfileWork.h"

namespace larkspan {

enum class TProfileMeaning {
  None,    // no profile, a damaged one, or one of another colour space than the pixels
  Srgb,    // primaries and tone curves equal sRGB's, whatever the profile's name, and no tables
           // that the library would take instead of them
  Source,  // a real source profile: the pixels need converting
};

// True when the Exif payload (an APP1 marker's "Exif\0\0" and TIFF structure) says
// InteropIndex "R03": Adobe RGB, signalled without a profile.
bool ExifSaysAdobeRgb(const unsigned char* Data, std::size_t Size);

// The bytes of a built-in Adobe RGB (1998) profile: D65 white, Adobe's primaries, gamma 563/256.
const QByteArray& AdobeRgbProfile();

// The largest profile taken: working-space profiles take a few kilobytes and the CMYK press
// profiles photos carry a few megabytes; a larger one counts as none.
constexpr qint64 kMaxProfileBytes = qint64{4} << 20;

// True for a profile set aside for the work it would take: over kMaxProfileBytes, or over the
// bounds of ProfileWork.h, read from its tags before LittleCMS sees it. The photo is then
// published untagged, and named when the run ends.
bool IsProfileIgnored(const QByteArray& Icc);

// None for an ignored profile (IsProfileIgnored), a damaged one, or one of another colour
// space than Pixels.
TProfileMeaning ClassifyProfile(const QByteArray& Icc, TSourcePixels Pixels);

// How many profiles this process has handed to LittleCMS: tests tell by it that an ignored
// profile never reached the library.
std::uint64_t ProfilesOpenedByLibrary();

// A LittleCMS transform from a source profile to untagged 8-bit sRGB in blue, green, red order:
// relative colorimetric with black-point compensation. Created without the library's one-pixel
// cache, so that several workers can use one transform at once. A matrix profile's pixels take
// the faster TMatrixConversion where it agrees with the library's transform.
class TColourTransform {
 public:
  struct TDeleter {
    void operator()(void* Transform) const;
  };
  using THandle = std::unique_ptr<void, TDeleter>;

  explicit TColourTransform(THandle Handle, std::unique_ptr<const TMatrixConversion> Fast = nullptr)
      : Handle_(std::move(Handle)), Fast_(std::move(Fast)) {}

  // Rows of Width pixels; In and Out may be the same rows when the source is Bgr.
  void Apply(const uchar* In, qsizetype InStride, uchar* Out, qsizetype OutStride, int Width,
             int Height) const;

 private:
  THandle Handle_;
  std::unique_ptr<const TMatrixConversion> Fast_;
};

// A Format_BGR888 image converted in place.
void ConvertToSrgb(QImage& Image, const TColourTransform& Transform);

// Transforms kept per profile bytes and pixel kind, the most recently used first, at most
// Capacity of them; safe to call from several workers at once.
class TTransformCache {
 public:
  explicit TTransformCache(std::size_t Capacity = 8) : Capacity_(Capacity) {}

  // Null when there is nothing to convert: the profile means none or sRGB.
  std::shared_ptr<const TColourTransform> ToSrgb(const QByteArray& Icc, TSourcePixels Pixels);

  std::size_t Size() const;

  // The one cache the program's workers share.
  static TTransformCache& Shared();

 private:
  struct TEntry {
    std::size_t Hash;
    TSourcePixels Pixels;
    QByteArray Icc;
    std::shared_ptr<const TColourTransform> Transform;
  };

  std::size_t Capacity_;
  mutable std::mutex Mutex_;
  std::vector<TEntry> Entries_;
};

// The decoded Format_BGR888 pixels of a photo brought to sRGB in place through the cache's
// transform for Source; false, the pixels untouched, when there is nothing to convert.
bool ConvertToSrgb(QImage& Image, const TColourSource& Source, TTransformCache& Cache);

}  // namespace larkspan
