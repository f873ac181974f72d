#include "imaging/colour/ColourMatrix.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace larkspan {

namespace {

// Steps of linear light between 0 and 1 for the encoding table: near black, where the sRGB
// curve is steepest, one step moves the output by a fifth of a level.
constexpr int kEncodeSteps = 16384;
constexpr int kGridLevels = 17;

struct TProfileCloser {
  void operator()(void* Profile) const { cmsCloseProfile(Profile); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;

struct TCurveFreer {
  void operator()(cmsToneCurve* Curve) const { cmsFreeToneCurve(Curve); }
};

constexpr std::array<cmsTagSignature, 3> kColorants = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                       cmsSigBlueColorantTag};
constexpr std::array<cmsTagSignature, 3> kCurves = {cmsSigRedTRCTag, cmsSigGreenTRCTag,
                                                    cmsSigBlueTRCTag};

// The profile's colorants as the columns of a matrix from linear red, green, blue to XYZ.
bool ColorantMatrix(void* Profile, cmsMAT3& Matrix) {
  for (std::size_t Column = 0; Column < 3; ++Column) {
    const auto* Xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(Profile, kColorants[Column]));
    if (Xyz == nullptr) return false;
    Matrix.v[0].n[Column] = Xyz->X;
    Matrix.v[1].n[Column] = Xyz->Y;
    Matrix.v[2].n[Column] = Xyz->Z;
  }
  return true;
}

// Out of gamut clips, as in the library's 8-bit path. A damaged profile may give a value that
// is not a number; it reads as black instead of reaching past the table.
uchar Encoded(float Linear, const std::vector<uchar>& Encode) {
  if (!(Linear > 0.0f)) return Encode.front();
  if (Linear >= 1.0f) return Encode.back();
  return Encode[static_cast<std::size_t>(Linear * kEncodeSteps + 0.5f)];
}

}  // namespace

std::unique_ptr<const TMatrixConversion> TMatrixConversion::Make(void* Source, void* Reference) {
  std::unique_ptr<TMatrixConversion> Conversion(new TMatrixConversion);
  if (!cmsIsMatrixShaper(Source) || !Conversion->Build(Source) ||
      !Conversion->AgreesWith(Reference))
    return nullptr;
  return Conversion;
}

bool TMatrixConversion::Build(void* Source) {
  for (std::size_t Channel = 0; Channel < 3; ++Channel) {
    const auto* Curve = static_cast<const cmsToneCurve*>(cmsReadTag(Source, kCurves[Channel]));
    if (Curve == nullptr) return false;
    for (int Byte = 0; Byte < 256; ++Byte)
      Linear_[Channel][static_cast<std::size_t>(Byte)] =
          cmsEvalToneCurveFloat(Curve, static_cast<float>(Byte) / 255.0f);
  }
  const TProfile Srgb(cmsCreate_sRGBProfile());
  cmsMAT3 FromSource;
  cmsMAT3 ToSrgb;
  cmsMAT3 FromSrgb;
  if (!ColorantMatrix(Source, FromSource) || !ColorantMatrix(Srgb.get(), FromSrgb) ||
      !_cmsMAT3inverse(&FromSrgb, &ToSrgb))
    return false;
  cmsMAT3 Product;
  _cmsMAT3per(&Product, &ToSrgb, &FromSource);
  for (std::size_t Row = 0; Row < 3; ++Row)
    for (std::size_t Column = 0; Column < 3; ++Column)
      Matrix_[Row][Column] = static_cast<float>(Product.v[Row].n[Column]);

  const auto* SrgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(Srgb.get(), kCurves[0]));
  const std::unique_ptr<cmsToneCurve, TCurveFreer> Inverse(cmsReverseToneCurve(SrgbCurve));
  if (!Inverse) return false;
  Encode_.resize(kEncodeSteps + 1);
  for (int Step = 0; Step <= kEncodeSteps; ++Step) {
    const float Value =
        cmsEvalToneCurveFloat(Inverse.get(), static_cast<float>(Step) / kEncodeSteps);
    Encode_[static_cast<std::size_t>(Step)] =
        static_cast<uchar>(std::lround(std::clamp(Value, 0.0f, 1.0f) * 255.0f));
  }
  return true;
}

bool TMatrixConversion::AgreesWith(void* Reference) const {
  std::vector<uchar> Grid;
  for (int Blue = 0; Blue < kGridLevels; ++Blue)
    for (int Green = 0; Green < kGridLevels; ++Green)
      for (int Red = 0; Red < kGridLevels; ++Red)
        for (const int Level : {Blue, Green, Red})
          Grid.push_back(static_cast<uchar>(std::min(255, Level * 16)));
  const int Count = static_cast<int>(Grid.size() / 3);
  std::vector<uchar> Expected(Grid.size());
  std::vector<uchar> Made(Grid.size());
  cmsDoTransform(Reference, Grid.data(), Expected.data(), static_cast<cmsUInt32Number>(Count));
  ApplyRow(Grid.data(), Made.data(), Count);
  for (std::size_t i = 0; i < Grid.size(); ++i) {
    if (std::abs(int{Made[i]} - int{Expected[i]}) > 1) return false;
  }
  return true;
}

void TMatrixConversion::ApplyRow(const uchar* In, uchar* Out, int Width) const {
  for (int i = 0; i < Width; ++i, In += 3, Out += 3) {
    const float Red = Linear_[0][In[2]];
    const float Green = Linear_[1][In[1]];
    const float Blue = Linear_[2][In[0]];
    const auto Mix = [&](std::size_t Row) {
      return Matrix_[Row][0] * Red + Matrix_[Row][1] * Green + Matrix_[Row][2] * Blue;
    };
    const float OutRed = Mix(0);
    const float OutGreen = Mix(1);
    const float OutBlue = Mix(2);
    Out[0] = Encoded(OutBlue, Encode_);
    Out[1] = Encoded(OutGreen, Encode_);
    Out[2] = Encoded(OutRed, Encode_);
  }
}

void TMatrixConversion::Apply(const uchar* In, qsizetype InStride, uchar* Out, qsizetype OutStride,
                              int Width, int Height) const {
  for (int Row = 0; Row < Height; ++Row)
    ApplyRow(In + Row * InStride, Out + Row * OutStride, Width);
}

}  // namespace larkspan
