#include "imaging/colour/ColourMatrix.h"

#include "imaging/colour/LcmsHandles.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace larkspan {

namespace {

// Steps of linear light between 0 and 1 for the encoding table: near black, where the sRGB
// curve is steepest, one step moves the output by a fifth of a level.
constexpr int kEncodeSteps = 16384;
constexpr int kGridLevels = 17;
// Pixels converted at a time: their linear light and table steps stay in the first cache.
constexpr int kBatch = 64;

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

// The step of the encoding table for linear light: out of gamut clips, as in the library's
// 8-bit path. A damaged profile may give a value that is not a number; it reads as black
// instead of reaching past the table.
inline std::int32_t EncodeStep(float Linear) {
  const float Low = Linear > 0.0f ? Linear : 0.0f;  // not a number fails the comparison
  const float Clipped = Low < 1.0f ? Low : 1.0f;
  return static_cast<std::int32_t>(Clipped * kEncodeSteps + 0.5f);
}

// EncodeStep of Count values of the matrix's Row times the linear red, green and blue, four at
// a time where SSE2 is at hand: the sums in the same order, so the same steps either way.
void MixedSteps(const std::array<float, 3>& Row, const float (&Linear)[3][kBatch], int Count,
                std::int32_t* Steps) {
  int i = 0;
#ifdef __SSE2__
  const __m128 Red = _mm_set1_ps(Row[0]);
  const __m128 Green = _mm_set1_ps(Row[1]);
  const __m128 Blue = _mm_set1_ps(Row[2]);
  const __m128 Zero = _mm_setzero_ps();
  const __m128 One = _mm_set1_ps(1.0f);
  const __m128 Scale = _mm_set1_ps(static_cast<float>(kEncodeSteps));
  const __m128 Half = _mm_set1_ps(0.5f);
  for (; i + 4 <= Count; i += 4) {
    const __m128 Mixed = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Red, _mm_loadu_ps(Linear[0] + i)),
                                               _mm_mul_ps(Green, _mm_loadu_ps(Linear[1] + i))),
                                    _mm_mul_ps(Blue, _mm_loadu_ps(Linear[2] + i)));
    // maxps gives its second operand where the first is not a number.
    const __m128 Clipped = _mm_min_ps(_mm_max_ps(Mixed, Zero), One);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Steps + i),
                     _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Clipped, Scale), Half)));
  }
#endif
  for (; i < Count; ++i)
    Steps[i] = EncodeStep(Row[0] * Linear[0][i] + Row[1] * Linear[1][i] + Row[2] * Linear[2][i]);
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
  const TToneCurve Inverse(cmsReverseToneCurve(SrgbCurve));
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
  // In batches: the tables are read pixel by pixel, the matrix and the clipping between them
  // run over whole arrays. Each batch is read whole before it is written, so In and Out may be
  // the same rows.
  float Linear[3][kBatch];
  std::int32_t Steps[3][kBatch];
  for (int Start = 0; Start < Width; Start += kBatch, In += 3 * kBatch, Out += 3 * kBatch) {
    const int Count = std::min(kBatch, Width - Start);
    for (int i = 0; i < Count; ++i) {
      Linear[0][i] = Linear_[0][In[3 * i + 2]];
      Linear[1][i] = Linear_[1][In[3 * i + 1]];
      Linear[2][i] = Linear_[2][In[3 * i]];
    }
    for (std::size_t Row = 0; Row < 3; ++Row) MixedSteps(Matrix_[Row], Linear, Count, Steps[Row]);
    for (int i = 0; i < Count; ++i) {
      Out[3 * i] = Encode_[static_cast<std::size_t>(Steps[2][i])];
      Out[3 * i + 1] = Encode_[static_cast<std::size_t>(Steps[1][i])];
      Out[3 * i + 2] = Encode_[static_cast<std::size_t>(Steps[0][i])];
    }
  }
}

void TMatrixConversion::Apply(const uchar* In, qsizetype InStride, uchar* Out, qsizetype OutStride,
                              int Width, int Height) const {
  for (int Row = 0; Row < Height; ++Row)
    ApplyRow(In + Row * InStride, Out + Row * OutStride, Width);
}

}  // namespace larkspan
