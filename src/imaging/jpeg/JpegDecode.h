#pragma once

#include <QByteArray>
#include <QImage>

#include "imaging/base/DecodedPicture.h"
#include "imaging/base/ExifOrientation.h"
#include "imaging/jpeg/JpegGuard.h"
#include "imaging/jpeg/JpegObjects.h"
#include "imaging/jpeg/JpegScale.h"

namespace larkspan {

// One JPEG stream held in memory, decoded with libjpeg into a Format_BGR888 image. Colour files
// come out as 24 bits, grey files quantised to 236 levels and expanded to equal bytes, CMYK and
// YCCK files converted to RGB: through their ICC profile to sRGB when they carry a usable one.
class TJpegDecoder {
 public:
  // Parses the header; raises "JPEG error #%d" when the stream holds no readable image, and
  // "The picture %s is too large (%d x %d)", naming FileName, when it declares a picture
  // beyond the limits. Decoding raises "The picture %s has too many scans (%d)" for a stream
  // of more than kMaxJpegScans scans.
  explicit TJpegDecoder(const QByteArray& Data, const QString& FileName = QString());
  TJpegDecoder(const TJpegDecoder&) = delete;
  TJpegDecoder& operator=(const TJpegDecoder&) = delete;

  // Fast: the integer DCT and ordered dithering of grey files; otherwise the accurate DCT and
  // Floyd-Steinberg dithering.
  void SelectQuality(bool Fast);

  // Decodes at 1/2, 1/4 or 1/8 while the output is more than twice the box in either
  // direction, so that the resize that follows still reduces.
  TJpegScale SelectScale(int MaxWidth, int MaxHeight);

  // Decode raises RaiseDecodeStopped's error once Stop turns true (TScanLimit); Stop must
  // outlive the decoder.
  void StopWhen(const std::atomic<bool>& Stop) { ScanLimit_.Stop = &Stop; }

  QImage Decode();

  // True once the library has decoded past corrupt or missing data (TJpegErrorManager).
  bool Damaged() const { return Errors_.Damaged; }

  // The parsed header: the declared size, and the APP1 and APP2 markers met before the first
  // scan, kept for the Exif orientation and the colour profile.
  const jpeg_decompress_struct& Header() const { return Info_; }

  // What the decoded pixels are still to be brought to sRGB from once they are fitted, read
  // from the markers before the first scan, as the decode-once streams carry them. Grey files
  // take a grey profile after their quantised levels; nothing for CMYK ones, whose profile
  // Decode applies to the inks, the only time they are at hand.
  TColourSource ColourSource() const;

  // True when the file's colour profile is set aside for its work (IsProfileIgnored): the
  // pixels, CMYK ones included, are then taken as they are.
  bool ProfileIgnored() const;

 private:
  void CalcOutputSize(int Denominator);

  void Checked(TJpegStep Step, void* Context);

  QByteArray Data_;
  QString FileName_;
  TJpegErrorManager Errors_;
  TScanLimit ScanLimit_;
  TDecompressObject Holder_;
  jpeg_decompress_struct& Info_ = Holder_.Info;
  TColourSource Colour_;
};

// The scale the loaders decode at for the box: a picture stored sideways (Orientation) is
// scaled against the box turned the same way, so that the upright picture fits it.
TJpegScale SelectUprightScale(TJpegDecoder& Decoder, TExifOrientation Orientation, int MaxWidth,
                              int MaxHeight);

}  // namespace larkspan
