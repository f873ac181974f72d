/*
 * Turns a picture's coded primaries and transfer into ICC profile bytes, built with LittleCMS on
 * first use and then shared; a failed build yields empty bytes, not an error.
 */
#include "imaging/HeifColour.h"

#include "imaging/colour/LcmsHandles.h"

#include <lcms2.h>

#include <memory>

namespace larkspan {

namespace {

// Saves in two passes: without a buffer LittleCMS only reports the size, then it fills one of that
// size.
QByteArray SavedProfile(void* Profile) {
  cmsUInt32Number Size = 0;
  if (Profile == nullptr || !cmsSaveProfileToMem(Profile, nullptr, &Size)) return QByteArray();
  QByteArray Bytes(static_cast<qsizetype>(Size), '\0');
  if (!cmsSaveProfileToMem(Profile, Bytes.data(), &Size)) return QByteArray();
  return Bytes;
}

QByteArray MakeDisplayP3Profile() {
  // The sRGB curve as IEC 61966-2-1 gives it: parametric type 4.
  const double SrgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  const TToneCurve Curve(cmsBuildParametricToneCurve(nullptr, 4, SrgbCurve));
  if (!Curve) return QByteArray();
  // One curve serves all three channels, since the profile stores its own copies.
  cmsToneCurve* Curves[3] = {Curve.get(), Curve.get(), Curve.get()};
  const cmsCIExyY White{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE Primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const TProfile Profile(cmsCreateRGBProfile(&White, &Primaries, Curves));
  if (!Profile) return QByteArray();
  cmsMLU* Description = cmsMLUalloc(nullptr, 1);
  // The description is optional: if its allocation fails, the profile is still saved.
  if (Description != nullptr) {
    cmsMLUsetASCII(Description, "en", "US", "Display P3");
    cmsWriteTag(Profile.get(), cmsSigProfileDescriptionTag, Description);
    cmsMLUfree(Description);
  }
  return SavedProfile(Profile.get());
}

}  // namespace

const QByteArray& DisplayP3Profile() {
  // Built once, even with several threads calling; an empty result is kept too, never retried.
  static const QByteArray Bytes = MakeDisplayP3Profile();
  return Bytes;
}

TColourSource NclxColourSource(int Primaries, int Transfer) {
  TColourSource Source;
  // Both codes must match: 12 with 13 gets the profile, 12 with 16 a default source.
  if (Primaries == kPrimariesDisplayP3 && Transfer == kTransferSrgb)
    Source.Icc = DisplayP3Profile();
  return Source;
}

}  // namespace larkspan
