#pragma once

// What every reader hands over: decoded pixels and what their colours are still to be brought
// to sRGB from. Shared by the JPEG codec, the other readers and the colour conversion, so it
// lies below all of them.

#include <QByteArray>
#include <QImage>

namespace larkspan {

// The pixels a profile has to describe: 3-byte blue, green, red rows (Format_BGR888), the same
// rows of a grey picture (three equal bytes, described by a grey profile), the 4-byte CMYK
// rows of a CMYK JPEG, stored inverted by Adobe's writers, or the 16-bit CMYK rows of a TIFF.
enum class TSourcePixels { Bgr, Grey, Cmyk, InvertedCmyk, Cmyk16 };

// What a picture's pixels are to be converted from: the profile, or Adobe RGB when only Exif
// says so. Empty Icc means nothing to do, as for untagged grey files, which keep their grey
// levels.
struct TColourSource {
  QByteArray Icc;
  TSourcePixels Pixels = TSourcePixels::Bgr;
};

// A loader's decoded Format_BGR888 pixels and what they are to be brought to sRGB from: every
// loader hands its colours over this way, and the fitted pixels are converted in one place.
struct TDecodedPicture {
  QImage Pixels;
  TColourSource Colour;
  bool ProfileIgnored = false;  // its colour profile was set aside for the work it would take
};

}  // namespace larkspan
