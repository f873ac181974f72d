#include "imaging/ImageMaker.h"

#include "imaging/PictureLoader.h"
#include "imaging/jpeg/JpegEncode.h"
#include "imaging/jpeg/JpegTranscode.h"
#include "support/Error.h"
#include "support/FileLib.h"

#include <QSize>
#include <new>

namespace larkspan {

namespace {

QByteArray EncodedJpeg(const QImage& Bitmap, int Quality) {
  const TJpegStream Stream = EncodeProgressiveJpeg(Bitmap, Quality);
  return QByteArray(reinterpret_cast<const char*>(Stream.Data.get()),
                    static_cast<qsizetype>(Stream.Size));
}

TImageJpeg FromFile(const QString& SourceFile, const TImageBox& Box) {
  QImage Bitmap;
  const TLoadNotes Notes = LoadFittedPicture(SourceFile, Bitmap, Box.Width, Box.Height, false);
  return {EncodedJpeg(Bitmap, Box.Quality), Notes.Damaged, Notes.ProfileIgnored};
}

TImageJpeg FromPicture(const TDecodedPicture& Picture, const TImageBox& Box) {
  QImage Bitmap;
  FitDecodedPicture(Picture, Bitmap, Box.Width, Box.Height);
  return {EncodedJpeg(Bitmap, Box.Quality), false, Picture.ProfileIgnored};
}

TImageJpeg FromData(const QString& SourceFile, const QByteArray& Data, const TImageBox& Box) {
  try {
    QImage Bitmap;
    const TLoadNotes Notes = LoadFittedJpegData(SourceFile, Data, Bitmap, Box.Width, Box.Height);
    return {EncodedJpeg(Bitmap, Box.Quality), Notes.Damaged, Notes.ProfileIgnored};
  } catch (const Error&) {
    // Damaged, or cut short since: the file gives the image, or the failure, it always gives.
  } catch (const std::bad_alloc&) {
    // Memory the stream's way could not have: the file's way may still find it.
  }
  return FromFile(SourceFile, Box);
}

// The DC scans of Data for the box, or empty where they cannot serve it.
QByteArray DcScansOf(const QByteArray& Data, const TImageBox& Box) {
  try {
    return DcScansForBox(Data, QSize(Box.Width, Box.Height));
  } catch (const Error&) {
    // Too many scans, or damaged: the content itself, then the file, tell what is wrong.
  } catch (const std::bad_alloc&) {
    // The content itself needs no stream written beside it.
  }
  return {};
}

}  // namespace

TImageJpeg MakeImage(const QString& SourceFile, const TDecodeSource& Source, const TImageBox& Box) {
  switch (Source.Kind) {
    case TDecodeSource::dsFile:
      break;
    case TDecodeSource::dsData:
      return FromData(SourceFile, Source.Data, Box);
    case TDecodeSource::dsDcScans: {
      const QByteArray Stream = DcScansOf(Source.Data, Box);
      return FromData(SourceFile, Stream.isEmpty() ? Source.Data : Stream, Box);
    }
    case TDecodeSource::dsPicture:
      return FromPicture(*Source.Picture, Box);
  }
  return FromFile(SourceFile, Box);
}

QByteArray MakeImageJpeg(const QString& SourceFile, const TDecodeSource& Source,
                         const TImageBox& Box) {
  return MakeImage(SourceFile, Source, Box).Data;
}

QByteArray ResizedJpegData(const QString& Source, int MaxWidth, int MaxHeight,
                           std::uint8_t Quality) {
  return MakeImageJpeg(Source, TDecodeSource{}, {MaxWidth, MaxHeight, Quality});
}

void SaveResizedJpeg(const QString& Source, const QString& Dest, int MaxWidth, int MaxHeight,
                     std::uint8_t Quality) {
  SaveFileData(Dest, ResizedJpegData(Source, MaxWidth, MaxHeight, Quality));
}

}  // namespace larkspan
