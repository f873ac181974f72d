#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "imaging/PictureFormats.h"

namespace larkspan {

struct TDecodedPicture;

// A box and a JPEG quality.
struct TImageBox {
  int Width = 0;
  int Height = 0;
  int Quality = 0;
};

// What one image of a photo is decoded from. Every kind gives the pixels the file itself gives:
// the others only get there faster.
struct TDecodeSource {
  enum TKind {
    dsFile,     // the file, read as a run making one image at a time reads it
    dsData,     // Data: the file's content, or a stream made of it that decodes to its pixels
    dsDcScans,  // the DC scans of the progressive content Data where they serve the box, else Data
    dsPicture,  // Picture: the file's picture, decoded once at full size for both boxes
  };
  TKind Kind = dsFile;
  QByteArray Data;
  std::shared_ptr<const TDecodedPicture> Picture;
};

// What the thumbnail and the photo of one source are decoded from.
struct TDecodePlan {
  TDecodeSource Thumb;
  TDecodeSource Photo;
};

// The one place that chooses how a photo's wanted images are decoded (an image not wanted gets
// dsFile). Reads the source; a JPEG's content is read once for both images. Never throws.
// - Both wanted, progressive JPEG whose DC scans serve the thumbnail: the DC scans go to the
//   thumbnail and the content to the photo, so the thumbnail never decodes the AC scans.
// - Both wanted, other JPEG: its coefficients are decoded once into one stream per box
//   (TranscodeForBoxes); where that does not serve, each image reads the file.
// - Both wanted, a format decoded dcOnceForBoth (PictureFormats.h): decoded once for both, as
//   decoding is its whole cost.
// - One image alone: the DC scans of its content where they serve the box, else the content.
// - A source that is not a readable JPEG is decoded from the file, whose loader tells what is
//   wrong with it.
// Format is the source's row of the format table (PictureFormatOf).
TDecodePlan ChooseDecodePlan(const QString& SourceFile, const TPictureFormat& Format,
                             const std::optional<TImageBox>& Thumb,
                             const std::optional<TImageBox>& Photo);

}  // namespace larkspan
