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
void FitSize(int Width, int Height, int MaxWidth, int MaxHeight, int& NewWidth, int& NewHeight);

// Resizes Source into Dest's current size. Source is converted to 24 bits in place.
void ResampleFiltered(QImage& Source, QImage& Dest, TResampleFilter Filter);

// Fixed-point 2x2 quick resize into Dest's current size.
void ResizeBilinear(const QImage& Source, QImage& Dest);

// One pixel (three bytes) blended from P and Q with weight w (0..255) for P.
void BlendPixels(const std::uint8_t* P, const std::uint8_t* Q, int w, std::uint8_t* Result);

}  // namespace larkspan
