#include "imaging/PictureLoader.h"

#include <algorithm>
#include <optional>

#include "imaging/HeifPicture.h"
#include "imaging/PictureFile.h"
#include "imaging/PluginPicture.h"
#include "imaging/base/ExifOrientation.h"
#include "imaging/base/PictureLimits.h"
#include "imaging/colour/ColourProfile.h"
#include "imaging/jpeg/JpegDcDecode.h"
#include "imaging/jpeg/JpegDecode.h"
#include "imaging/jpeg/JpegSavedMarkers.h"
#include "imaging/jpeg/JpegTranscode.h"
#include "imaging/resample/ImageResize.h"
#include "support/Error.h"

namespace larkspan {

namespace {

// The JPEG whose content is Data, at the reduced scale for the box, turned upright; Damaged
// tells whether the library decoded past corrupt or missing data.
TDecodedPicture LoadJpegData(const QString& FileName, const QByteArray& Data, int MaxWidth,
                             int MaxHeight, bool Fast, bool& Damaged,
                             const std::atomic<bool>* Stop = nullptr) {
  TJpegDecoder Decoder(Data, FileName);  // refuses a picture beyond the limits at once
  Decoder.SelectQuality(Fast);
  if (Stop != nullptr) Decoder.StopWhen(*Stop);
  const TExifOrientation Orientation = JpegExifOrientation(Decoder.Header());
  SelectUprightScale(Decoder, Orientation, MaxWidth, MaxHeight);
  TDecodedPicture Picture{ApplyExifOrientation(Decoder.Decode(), Orientation),
                          Decoder.ColourSource(), Decoder.ProfileIgnored()};
  Damaged = Decoder.Damaged();
  return Picture;
}

// The preview of a progressive JPEG from the DC planes of its DC scans, without the library's
// whole-picture coefficients; nothing where that way does not serve. Raises what the library's
// way would raise for the header.
std::optional<TDecodedPicture> LoadDcPreview(const QString& FileName, const QByteArray& Content,
                                             int MaxWidth, int MaxHeight,
                                             const std::atomic<bool>& Stop) {
  TJpegDecoder Decoder(Content, FileName);
  Decoder.SelectQuality(true);
  const TExifOrientation Orientation = JpegExifOrientation(Decoder.Header());
  SelectUprightScale(Decoder, Orientation, MaxWidth, MaxHeight);
  const QImage Pixels = DecodeDcScans(Decoder, Content, &Stop);
  if (Pixels.isNull()) return std::nullopt;
  return TDecodedPicture{ApplyExifOrientation(Pixels, Orientation), Decoder.ColourSource(),
                         Decoder.ProfileIgnored()};
}

[[noreturn]] void RaiseCannotAssign(const QString& FileName, const char* PictureClass) {
  CheckPictureReadable(FileName);  // a missing file is reported as such first
  RaiseFmt("Cannot assign a %s to a %s", QString::fromLatin1(PictureClass),
           QStringLiteral("TBitmap"));
}

// The picture with whether its profile is set aside, as the readers other than libjpeg hand
// their profile over in Colour.
TDecodedPicture Noting(TDecodedPicture Picture) {
  Picture.ProfileIgnored = IsProfileIgnored(Picture.Colour.Icc);
  return Picture;
}

// The picture at full size, or at the reduced JPEG scale, as Format_BGR888, with its colours.
// Only JPEG files tell Damaged: the other readers decode what they can or refuse the file.
TDecodedPicture LoadPicture(const QString& FileName, int MaxWidth, int MaxHeight, bool Fast,
                            bool& Damaged) {
  Damaged = false;
  const TPictureFormat& Format = PictureFormatOf(FileName);
  switch (Format.Reader) {
    case TPictureReader::prLibjpeg:
      return LoadJpegData(FileName, ReadJpegContent(FileName), MaxWidth, MaxHeight, Fast, Damaged);
    case TPictureReader::prQtBitmap:
      return {ReadWindowsBitmap(FileName), {}};
    case TPictureReader::prLibheif:
      return Noting(ReadHeifPicture(FileName));
    case TPictureReader::prQtPlugin:
      return Noting(ReadPluginPicture(FileName, Format));
    case TPictureReader::prNone:
      break;
  }
  if (Format.Kind == TPictureKind::pkIcon) RaiseCannotAssign(FileName, "TIcon");
  if (Format.Kind == TPictureKind::pkMetafile) RaiseCannotAssign(FileName, "TMetafile");
  RaiseFmt("Unknown picture file extension (.%s)", PictureExtension(FileName));
}

// FitSize with each side raised to at least 1, so that very elongated pictures still give a
// strip and the resizers always have something to fill.
void FitSizeAtLeastOne(int Width, int Height, int MaxWidth, int MaxHeight, int& NewWidth,
                       int& NewHeight) {
  FitSize(Width, Height, MaxWidth, MaxHeight, NewWidth, NewHeight);
  NewWidth = std::max(NewWidth, 1);
  NewHeight = std::max(NewHeight, 1);
}

// Fits the picture into the box, brings it to sRGB and hands the result to Bitmap; true when
// its profile was set aside.
bool FitInto(TDecodedPicture Picture, QImage& Bitmap, int MaxWidth, int MaxHeight, bool Fast) {
  QImage& Working = Picture.Pixels;
  int NewWidth = 0;
  int NewHeight = 0;
  FitSizeAtLeastOne(Working.width(), Working.height(), MaxWidth, MaxHeight, NewWidth, NewHeight);
  QImage Fitted(NewWidth, NewHeight, QImage::Format_BGR888);
  if (Fitted.isNull()) RaiseOutOfMemory();
  // Runs at equal sizes too: a picture that already fits still passes through the filter.
  if (Fast)
    ResizeBilinear(Working, Fitted);
  else
    ResampleFiltered(Working, Fitted, rfLanczos3);
  // After the filter: the fitted pixels are far fewer than the decoded ones.
  ConvertToSrgb(Fitted, Picture.Colour, TTransformCache::Shared());
  Bitmap = std::move(Fitted);
  return Picture.ProfileIgnored;
}

}  // namespace

bool LoadFittedBitmap(const QString& FileName, QImage& Bitmap, int MaxWidth, int MaxHeight,
                      bool Fast) {
  return LoadFittedPicture(FileName, Bitmap, MaxWidth, MaxHeight, Fast).Damaged;
}

TLoadNotes LoadFittedPicture(const QString& FileName, QImage& Bitmap, int MaxWidth, int MaxHeight,
                             bool Fast) {
  TLoadNotes Notes;
  Notes.ProfileIgnored = FitInto(LoadPicture(FileName, MaxWidth, MaxHeight, Fast, Notes.Damaged),
                                 Bitmap, MaxWidth, MaxHeight, Fast);
  return Notes;
}

bool LoadPreviewBitmap(const QString& FileName, QImage& Bitmap, int MaxWidth, int MaxHeight,
                       const std::atomic<bool>& Stop) {
  if (PictureFormatOf(FileName).Reader != TPictureReader::prLibjpeg)
    return LoadFittedBitmap(FileName, Bitmap, MaxWidth, MaxHeight, true);
  const QByteArray Content = ReadJpegContent(FileName);
  if (std::optional<TDecodedPicture> Dc =
          LoadDcPreview(FileName, Content, MaxWidth, MaxHeight, Stop)) {
    FitInto(std::move(*Dc), Bitmap, MaxWidth, MaxHeight, true);
    return false;  // damaged data is left to the library
  }
  QByteArray DcScans;
  try {
    DcScans = DcScansForBox(Content, QSize(MaxWidth, MaxHeight));
  } catch (const Error&) {
    // Too many scans or damaged: decoding the content itself says what is wrong.
  }
  bool Damaged = false;
  FitInto(LoadJpegData(FileName, DcScans.isEmpty() ? Content : DcScans, MaxWidth, MaxHeight, true,
                       Damaged, &Stop),
          Bitmap, MaxWidth, MaxHeight, true);
  return Damaged;
}

TLoadNotes LoadFittedJpegData(const QString& FileName, const QByteArray& Data, QImage& Bitmap,
                              int MaxWidth, int MaxHeight) {
  TLoadNotes Notes;
  Notes.ProfileIgnored =
      FitInto(LoadJpegData(FileName, Data, MaxWidth, MaxHeight, false, Notes.Damaged), Bitmap,
              MaxWidth, MaxHeight, false);
  return Notes;
}

TDecodedPicture LoadWholePicture(const QString& FileName) {
  constexpr int kWholeSide = static_cast<int>(kMaxPictureSide);
  bool Damaged = false;  // the runs decode only other kinds whole
  return LoadPicture(FileName, kWholeSide, kWholeSide, false, Damaged);
}

void FitDecodedPicture(const TDecodedPicture& Picture, QImage& Bitmap, int MaxWidth,
                       int MaxHeight) {
  // A copy shares the pixels: the resampler only reads them, as they are already 24-bit.
  FitInto(Picture, Bitmap, MaxWidth, MaxHeight, false);
}

TJpegScale JpegDecodeScale(const QString& FileName, int MaxWidth, int MaxHeight) {
  TJpegDecoder Decoder(ReadJpegContent(FileName), FileName);
  return SelectUprightScale(Decoder, JpegExifOrientation(Decoder.Header()), MaxWidth, MaxHeight);
}

}  // namespace larkspan
