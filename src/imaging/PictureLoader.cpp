#include "imaging/PictureLoader.h"

#include <algorithm>

#include "imaging/ColourProfile.h"
#include "imaging/ExifOrientation.h"
#include "imaging/HeifPicture.h"
#include "imaging/ImageResize.h"
#include "imaging/JpegDecode.h"
#include "imaging/PictureFile.h"
#include "imaging/PluginPicture.h"
#include "support/Error.h"

namespace larkspan {

namespace {

// The JPEG whose content is Data, at the reduced scale for the box, turned upright.
QImage LoadJpegData(const QString& FileName, const QByteArray& Data, int MaxWidth, int MaxHeight,
                    bool Fast) {
  TJpegDecoder Decoder(Data, FileName);  // refuses a picture beyond the limits at once
  Decoder.SelectQuality(Fast);
  const TExifOrientation Orientation = JpegExifOrientation(Decoder.Header());
  SelectUprightScale(Decoder, Orientation, MaxWidth, MaxHeight);
  return ApplyExifOrientation(Decoder.Decode(), Orientation);
}

[[noreturn]] void RaiseCannotAssign(const QString& FileName, const char* PictureClass) {
  CheckPictureReadable(FileName);  // a missing file is reported as such first
  RaiseFmt("Cannot assign a %s to a %s", QString::fromLatin1(PictureClass),
           QStringLiteral("TBitmap"));
}

// The picture read by Qt's plugins, its profile kept for after the fitting.
QImage LoadPluginPicture(const QString& FileName, TPictureKind Kind, TColourSource& Colours) {
  TPluginPicture Picture = ReadPluginPicture(FileName, Kind);
  Colours = std::move(Picture.Colours);
  return std::move(Picture.Pixels);
}

// The picture at full size, or at the reduced JPEG scale, as Format_BGR888, and what its pixels
// are to be converted from.
QImage LoadPicture(const QString& FileName, int MaxWidth, int MaxHeight, bool Fast,
                   TColourSource& Colours) {
  const TPictureKind Kind = PictureKindOf(FileName);
  switch (Kind) {
    case TPictureKind::pkJpeg:
      return LoadJpegData(FileName, ReadJpegContent(FileName), MaxWidth, MaxHeight, Fast);
    case TPictureKind::pkBitmap:
      return ReadWindowsBitmap(FileName);
    case TPictureKind::pkHeif: {
      THeifPicture Picture = ReadHeifPicture(FileName);
      Colours = std::move(Picture.Colours);
      return std::move(Picture.Pixels);
    }
    case TPictureKind::pkIcon:
      RaiseCannotAssign(FileName, "TIcon");
    case TPictureKind::pkMetafile:
      RaiseCannotAssign(FileName, "TMetafile");
    case TPictureKind::pkWebp:
    case TPictureKind::pkPng:
    case TPictureKind::pkTiff:
      return LoadPluginPicture(FileName, Kind, Colours);
    case TPictureKind::pkUnknown:
      break;
  }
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

// Fits Working into the box and hands the result to Bitmap.
void FitInto(QImage Working, QImage& Bitmap, int MaxWidth, int MaxHeight, bool Fast) {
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
  Bitmap = std::move(Fitted);
}

}  // namespace

void LoadFittedBitmap(const QString& FileName, QImage& Bitmap, int MaxWidth, int MaxHeight,
                      bool Fast) {
  TColourSource Colours;
  QImage Fitted;
  FitInto(LoadPicture(FileName, MaxWidth, MaxHeight, Fast, Colours), Fitted, MaxWidth, MaxHeight,
          Fast);
  // On the fitted pixels, which costs far less than on the whole picture.
  ConvertToSrgb(Fitted, Colours, TTransformCache::Shared());
  Bitmap = std::move(Fitted);
}

void LoadFittedJpegData(const QString& FileName, const QByteArray& Data, QImage& Bitmap,
                        int MaxWidth, int MaxHeight) {
  FitInto(LoadJpegData(FileName, Data, MaxWidth, MaxHeight, false), Bitmap, MaxWidth, MaxHeight,
          false);
}

TJpegScale JpegDecodeScale(const QString& FileName, int MaxWidth, int MaxHeight) {
  TJpegDecoder Decoder(ReadJpegContent(FileName), FileName);
  return SelectUprightScale(Decoder, JpegExifOrientation(Decoder.Header()), MaxWidth, MaxHeight);
}

}  // namespace larkspan
