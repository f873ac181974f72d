#pragma once

// Phones store portrait photos sideways and say so in the Exif orientation tag; browsers show
// the photo upright, so the thumbnails and resized photos must be turned the same way.

#include <QImage>
#include <cstddef>

namespace larkspan {

// The Exif orientation values: how the stored picture is turned to stand upright.
enum TExifOrientation : int {
  eoNormal = 1,
  eoMirrorHorizontal = 2,
  eoRotate180 = 3,
  eoMirrorVertical = 4,
  eoTranspose = 5,  // mirrored along the diagonal from the top left
  eoRotate90 = 6,   // clockwise
  eoTransverse = 7,
  eoRotate270 = 8,  // clockwise, that is a quarter turn anticlockwise
};

// Tag 0x0112 of IFD0 in the payload of an APP1 marker ("Exif\0\0" and a TIFF structure).
// eoNormal when the payload is not Exif, is damaged, or holds no valid orientation.
TExifOrientation ParseExifOrientation(const unsigned char* Data, std::size_t Size);

// True for the orientations that exchange width and height (5 to 8).
bool SwapsSides(TExifOrientation Orientation);

// The picture turned upright. Raises "Out of memory" when the turned copy cannot be made.
QImage ApplyExifOrientation(const QImage& Image, TExifOrientation Orientation);

}  // namespace larkspan
