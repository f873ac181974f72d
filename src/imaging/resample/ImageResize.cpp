#include "imaging/resample/ImageResize.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/resample/ResamplePasses.h"
#include "support/Error.h"

namespace larkspan {

namespace {

constexpr double kPi = 3.14159265358979323846;

// sin(pi t) / (pi t) with pi t rounded to float first, used both in the sine and as divisor.
float Sinc(float t) {
  if (t == 0.0f) return 1.0f;
  const float pt = static_cast<float>(kPi * static_cast<double>(t));
  return static_cast<float>(std::sin(static_cast<double>(pt)) / static_cast<double>(pt));
}

struct TFilterInfo {
  float (*Function)(float);
  float Support;
};

TFilterInfo FilterInfo(TResampleFilter filter) {
  switch (filter) {
    case rfHermite:
      return {HermiteFilter, 1.0f};
    case rfSpline:
      return {SplineFilter, 2.0f};
    case rfLanczos3:
      break;
  }
  return {Lanczos3Filter, 3.0f};
}

// Reflects an index that left the source once at each edge (the left edge without repeating the
// first pixel, the right edge repeating the last), then clamps what still lies outside: a source
// shorter than the filter's reach would otherwise be read out of bounds.
std::int32_t ReflectIndex(std::int64_t j, std::int64_t size) {
  if (j < 0) {
    j = -j;
  } else if (j >= size) {
    j = 2 * size - 1 - j;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(j, 0, size - 1));
}

// A one-pixel destination of a larger source has no scale to stretch the filter by; it takes
// the plain average of the whole axis.
std::vector<TTapList> AverageTable(int sourceSize) {
  const float weight = static_cast<float>(1.0 / sourceSize);
  TTapList list;
  list.Taps.reserve(static_cast<std::size_t>(sourceSize));
  for (std::int32_t j = 0; j < sourceSize; ++j) list.Taps.push_back({j, weight});
  list.Count = sourceSize;
  std::vector<TTapList> table;
  table.push_back(std::move(list));
  return table;
}

// Destination index i samples source position i / scale; the first and last pixels of both
// coincide.
float AxisScale(int sourceSize, int destSize) {
  if (sourceSize == 1) return static_cast<float>(static_cast<double>(destSize) / sourceSize);
  return static_cast<float>(static_cast<double>(destSize - 1) / (sourceSize - 1));
}

TTapList TapsAround(float centre, float halfWidth, float stretch, int sourceSize,
                    float (*filter)(float)) {
  const auto left = static_cast<std::int64_t>(
      std::floor(static_cast<double>(centre) - static_cast<double>(halfWidth)));
  const auto right = static_cast<std::int64_t>(
      std::ceil(static_cast<double>(centre) + static_cast<double>(halfWidth)));
  TTapList list;
  list.Taps.reserve(static_cast<std::size_t>(right - left + 1));
  for (std::int64_t j = left; j <= right; ++j) {
    const auto x = static_cast<float>((static_cast<double>(centre) - static_cast<double>(j)) /
                                      static_cast<double>(stretch));
    const auto weight =
        static_cast<float>(static_cast<double>(filter(x)) / static_cast<double>(stretch));
    if (weight != 0.0f) list.Taps.push_back({ReflectIndex(j, sourceSize), weight});
  }
  list.Count = static_cast<std::int32_t>(list.Taps.size());
  return list;
}

constexpr QImage::Format kFormat24 = QImage::Format_BGR888;

// Makes an image 24-bit in place, keeping its pixels.
void ConvertTo24(QImage& image) {
  if (image.format() == kFormat24) return;
  image.convertTo(kFormat24);
  if (image.format() != kFormat24) RaiseOutOfMemory();
}

// Makes an image 24-bit keeping only its size (its pixels are about to be overwritten).
void ReformatTo24(QImage& image) {
  if (image.format() == kFormat24 || image.isNull()) return;
  image = QImage(image.size(), kFormat24);
  if (image.isNull()) RaiseOutOfMemory();
}

// BlendPixels kept inline for the quick resize's inner loop.
inline void Blend3(const std::uint8_t* p, const std::uint8_t* q, int w, std::uint8_t* out) {
  if (w == 0) {
    out[0] = q[0], out[1] = q[1], out[2] = q[2];
  } else if (w == 255) {
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
  } else {
    const int v = 255 - w;
    for (int k = 0; k < 3; ++k) {
      out[k] = static_cast<std::uint8_t>(((w * p[k]) >> 8) + ((v * q[k]) >> 8));
    }
  }
}

// The 2x2 blend of the quick resize for destination pixel at fractions wx, wy of source pixel
// (sx, rows a and b). The right-hand pixels are read only when they carry weight.
inline void BlendQuad(const std::uint8_t* a, const std::uint8_t* b, int wx, int wy,
                      std::uint8_t* out) {
  std::uint8_t left[3];
  Blend3(a, b, wy, left);
  if (wx == 255) {  // all the weight on the left: the result is L itself
    out[0] = left[0], out[1] = left[1], out[2] = left[2];
    return;
  }
  std::uint8_t right[3];
  Blend3(a + 3, b + 3, wy, right);
  Blend3(left, right, wx, out);
}

void ResizeBilinear24(const QImage& source, QImage& dest) {
  const int sh = source.height();
  const int dw = dest.width();
  const int dh = dest.height();
  const std::int64_t xstep = BilinearStep(source.width(), dw);
  const std::int64_t ystep = BilinearStep(sh, dh);
  const std::uint8_t* sourceBits = source.constBits();
  const auto sourceStride = static_cast<std::size_t>(source.bytesPerLine());
  std::uint8_t* destBits = dest.bits();
  const auto destStride = static_cast<std::size_t>(dest.bytesPerLine());
  std::uint64_t y = 0;
  for (int r = 0; r < dh; ++r, y += ystep) {
    const auto sy = static_cast<std::size_t>(y >> 16);
    const int wy = 255 - static_cast<int>((y >> 8) & 0xFF);
    const std::uint8_t* rowA = sourceBits + sy * sourceStride;
    const std::uint8_t* rowB = static_cast<int>(sy) < sh - 1 ? rowA + sourceStride : rowA;
    std::uint8_t* out = destBits + static_cast<std::size_t>(r) * destStride;
    std::uint64_t x = 0;
    for (int c = 0; c < dw; ++c, x += xstep, out += 3) {
      const std::size_t offset = static_cast<std::size_t>(x >> 16) * 3;
      const int wx = 255 - static_cast<int>((x >> 8) & 0xFF);
      BlendQuad(rowA + offset, rowB + offset, wx, wy, out);
    }
  }
}

}  // namespace

float Lanczos3Filter(float x) {
  const float a = std::fabs(x);
  if (!(a < 3.0f)) return 0.0f;
  return Sinc(a) * Sinc(a / 3.0f);
}

float HermiteFilter(float x) {
  const double a = std::fabs(x);
  if (!(a < 1.0)) return 0.0f;
  return static_cast<float>((2.0 * a - 3.0) * a * a + 1.0);
}

float SplineFilter(float x) {
  const float a = std::fabs(x);
  if (a < 1.0f) {
    const float aa = a * a;
    return static_cast<float>(0.5 * aa * a - aa + 2.0 / 3.0);
  }
  if (a < 2.0f) {
    const auto t = static_cast<double>(2.0f - a);
    return static_cast<float>(t * t * t * (1.0 / 6.0));
  }
  return 0.0f;
}

int ClampToByte(int lower, int upper, double value) {
  if (value >= upper) return upper;
  if (!(value >= lower)) return lower;
  return static_cast<int>(value);
}

void FitSize(int Width, int Height, int MaxWidth, int MaxHeight, int& NewWidth, int& NewHeight) {
  NewWidth = Width;
  NewHeight = Height;
  if (Width < 1 || Height < 1) return;
  const auto rw = static_cast<float>(static_cast<double>(MaxWidth) / Width);
  const auto rh = static_cast<float>(static_cast<double>(MaxHeight) / Height);
  const float r = rw < rh ? rw : rh;
  if (r > 1.0f) return;
  // lrint rounds ties to even in the default rounding mode.
  NewWidth = static_cast<int>(std::lrint(Width * static_cast<double>(r)));
  NewHeight = static_cast<int>(std::lrint(Height * static_cast<double>(r)));
}

std::vector<TTapList> BuildTapTable(int SourceSize, int DestSize, TResampleFilter Filter) {
  if (SourceSize < 1 || DestSize < 1) return {};
  if (DestSize == 1 && SourceSize > 1) return AverageTable(SourceSize);
  const TFilterInfo info = FilterInfo(Filter);
  const float scale = AxisScale(SourceSize, DestSize);
  float halfWidth = info.Support;
  float stretch = 1.0f;
  if (scale < 1.0f) {  // reducing: the filter widens so that every source pixel contributes
    halfWidth = static_cast<float>(info.Support / static_cast<double>(scale));
    stretch = static_cast<float>(1.0 / static_cast<double>(scale));
  }
  std::vector<TTapList> table;
  table.reserve(static_cast<std::size_t>(DestSize));
  for (int i = 0; i < DestSize; ++i) {
    const auto centre = static_cast<float>(i / static_cast<double>(scale));
    table.push_back(TapsAround(centre, halfWidth, stretch, SourceSize, info.Function));
  }
  return table;
}

void ResampleFiltered(QImage& Source, QImage& Dest, TResampleFilter Filter) {
  if (Source.width() < 1 || Source.height() < 1) return;
  try {
    ConvertTo24(Source);
    ReformatTo24(Dest);
    if (Dest.width() < 1 || Dest.height() < 1) return;
    ResamplePasses(Source, Dest, Filter, BestKernels());
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

std::int64_t BilinearStep(int SourceSize, int DestSize) {
  if (DestSize < 1) return 0;
  return (static_cast<std::int64_t>(SourceSize - 1) << 16) / DestSize;
}

void BlendPixels(const std::uint8_t* P, const std::uint8_t* Q, int w, std::uint8_t* Result) {
  Blend3(P, Q, w, Result);
}

void ResizeBilinear(const QImage& Source, QImage& Dest) {
  if (Source.width() < 1 || Source.height() < 1) return;
  ReformatTo24(Dest);
  if (Dest.width() < 1 || Dest.height() < 1) return;
  if (Source.format() == kFormat24) {
    ResizeBilinear24(Source, Dest);
    return;
  }
  const QImage source24 = Source.convertToFormat(kFormat24);
  if (source24.isNull()) RaiseOutOfMemory();
  ResizeBilinear24(source24, Dest);
}

}  // namespace larkspan
