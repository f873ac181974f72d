#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>

#include "imaging/base/DecodedPicture.h"
#include "imaging/jpeg/JpegScale.h"

namespace larkspan {

// What loading a picture tells beside its pixels.
struct TLoadNotes {
  bool Damaged = false;         // a JPEG decoded past corrupt or missing data
  bool ProfileIgnored = false;  // its colour profile was set aside (IsProfileIgnored): the
                                // pixels were taken as sRGB
};

// Loads a JPEG, Windows bitmap, HEIC, HEIF, AVIF, WebP, PNG or TIFF file fitted into MaxWidth x
// MaxHeight as a Format_BGR888 image.
// - Fast: the integer DCT and the bilinear resize; otherwise the accurate DCT and Lanczos3.
// - A JPEG much larger than the box is decoded at 1/2, 1/4 or 1/8 of its size.
// - Turned upright before fitting, so the box fits the upright picture: HEIC, HEIF and AVIF by
//   their container's transforms, the others by their Exif orientation.
// - Colours of all but bitmaps are brought to sRGB through their profile after fitting, on the
//   fewer pixels.
// - A size beyond PictureLimits.h, or a JPEG of too many scans, is refused before decoding, so
//   no pixel memory is taken for it.
// - Never enlarged; each side of the result is at least one pixel.
// - Bitmap is replaced only on success.
// Returns true when the JPEG's decoder went past corrupt or missing data
// (TJpegErrorManager::Damaged); the other kinds are decoded as their readers can or refused.
bool LoadFittedBitmap(const QString& FileName, QImage& Bitmap, int MaxWidth, int MaxHeight,
                      bool Fast);

// LoadFittedBitmap, telling also whether the photo's colour profile was set aside.
TLoadNotes LoadFittedPicture(const QString& FileName, QImage& Bitmap, int MaxWidth, int MaxHeight,
                             bool Fast);

// LoadFittedBitmap in fast mode, as a preview wants it at once: a progressive JPEG whose blocks
// all become single pixels in the box is decoded from its DC scans alone, which give the same
// picture as the whole file: by our own decoder of their DC values (DecodeDcScans), else, for
// the streams it leaves to the library, by the library from the DC scans written as baseline.
// Damaged scans are decoded by the library from the whole file, which tells the damage. A JPEG's
// decode ends early, raising "Decoding stopped", once Stop turns true; the other kinds' readers
// cannot be stopped and run to their end.
bool LoadPreviewBitmap(const QString& FileName, QImage& Bitmap, int MaxWidth, int MaxHeight,
                       const std::atomic<bool>& Stop);

// LoadFittedPicture at best quality for the JPEG file FileName whose content, or a stream that
// decodes to the same pixels, is Data.
TLoadNotes LoadFittedJpegData(const QString& FileName, const QByteArray& Data, QImage& Bitmap,
                              int MaxWidth, int MaxHeight);

// The picture of FileName at full size, upright, with what its colours are to be converted from:
// to be fitted into several boxes by FitDecodedPicture. Raises as LoadFittedBitmap does.
TDecodedPicture LoadWholePicture(const QString& FileName);

// LoadFittedBitmap at best quality of a picture LoadWholePicture gave; Picture is only read, so
// several threads may fit one picture at once.
void FitDecodedPicture(const TDecodedPicture& Picture, QImage& Bitmap, int MaxWidth, int MaxHeight);

// The decoding scale LoadFittedBitmap chooses for the JPEG file FileName and the box.
TJpegScale JpegDecodeScale(const QString& FileName, int MaxWidth, int MaxHeight);

}  // namespace larkspan
