#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace larkspan {

// Resizers and fitting. Every bitmap is a QImage in Format_BGR888.

enum TResampleFilter : std::uint8_t { rfLanczos3 = 0, rfHermite = 1, rfSpline = 2 };

struct TFilterTap {
  std::int32_t SourceIndex;
  float Weight;
};

struct TTapList {
  std::int32_t Count = 0;
  std::vector<TFilterTap> Taps;
};

float Lanczos3Filter(float x);
float HermiteFilter(float x);
float SplineFilter(float x);

int ClampToByte(int lower, int upper, double value);

// Fitted size of a Width x Height picture in a MaxWidth x MaxHeight box; never enlarges.
// A picture with no pixels (a dimension below 1) keeps its size.
void FitSize(int Width, int Height, int MaxWidth, int MaxHeight, int& NewWidth, int& NewHeight);

// The taps of one axis resampled from SourceSize to DestSize pixels: one list per destination
// index. Every SourceIndex lies inside the source. A one-pixel destination of a larger source
// averages the whole axis. Empty when either size is below 1.
std::vector<TTapList> BuildTapTable(int SourceSize, int DestSize, TResampleFilter Filter);

// Resizes Source into Dest's current size. Source is converted to 24 bits in place; Dest is
// left untouched when Source has no pixels. Raises Error when memory runs out.
void ResampleFiltered(QImage& Source, QImage& Dest, TResampleFilter Filter);

// Fixed-point 2x2 quick resize into Dest's current size. Dest is left untouched when Source has
// no pixels.
void ResizeBilinear(const QImage& Source, QImage& Dest);

// 16.16 position step of the quick resize from SourceSize to DestSize pixels (0 when DestSize is
// below 1). Held in 64 bits so that sources over 32768 pixels step correctly.
std::int64_t BilinearStep(int SourceSize, int DestSize);

// One pixel (three bytes) blended from P and Q with weight w (0..255) for P. At w = 0 P is not
// read, at w = 255 Q is not read. Result may be P or Q.
void BlendPixels(const std::uint8_t* P, const std::uint8_t* Q, int w, std::uint8_t* Result);

}  // namespace larkspan
