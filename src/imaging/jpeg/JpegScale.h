#pragma once

namespace larkspan {

// The size a JPEG is decoded at for a box: scale 1/Denominator gives Width x Height.
struct TJpegScale {
  int Denominator = 1;
  int Width = 0;
  int Height = 0;
};

}  // namespace larkspan
