/*
 * Finds the orientation in an Exif payload and turns a picture upright by it. Parsing runs from
 * the Exif header to the byte order, the first directory's offset and the entry in that directory;
 * a failure at any step gives eoNormal, not an error. Turning composes quarter turns and
 * mirrorings, and a null result raises.
 */
#include "imaging/base/ExifOrientation.h"

#include <QTransform>
#include <cstdint>
#include <cstring>

#include "imaging/base/TiffReader.h"
#include "support/Error.h"

namespace larkspan {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

TExifOrientation OrientationFromValue(std::uint16_t Value) {
  // The range is checked before the cast, so 0 or 9 becomes eoNormal and the switch below meets
  // named values.
  if (Value < eoNormal || Value > eoRotate270) return eoNormal;
  return static_cast<TExifOrientation>(Value);
}

// The orientation entry of the IFD at Offset: a SHORT with a count of one, its value in the
// first two bytes of the entry's value field.
TExifOrientation FindOrientation(const TTiffReader& Tiff, std::uint32_t IfdOffset) {
  TTiffEntry Entry;
  std::uint16_t Value = 0;
  if (!Tiff.FindEntry(IfdOffset, kOrientationTag, Entry) || !Tiff.Read16(Entry.ValueOffset, Value))
    return eoNormal;
  // The type matters: a big-endian 32-bit 6 is stored 00 00 00 06, and its first two bytes would
  // read as 0.
  return Entry.Type == kTypeShort && Entry.Items == 1 ? OrientationFromValue(Value) : eoNormal;
}

QImage Checked(QImage Image) {
  if (Image.isNull()) RaiseOutOfMemory();
  return Image;
}

QImage Rotated(const QImage& Image, qreal Degrees) {
  return Checked(Image.transformed(QTransform().rotate(Degrees)));
}

QImage Mirrored(const QImage& Image, bool Horizontally, bool Vertically) {
  return Checked(Image.mirrored(Horizontally, Vertically));
}

}  // namespace

TExifOrientation ParseExifOrientation(const unsigned char* Data, std::size_t Size) {
  if (!StartsWithExifHeader(Data, Size)) return eoNormal;
  // TIFF offsets count from the byte order mark, so the six header bytes are left out.
  TTiffReader Tiff(Data + kExifHeaderSize, Size - kExifHeaderSize);
  std::uint32_t IfdOffset = 0;
  // The byte order must be read first, as Read32 depends on it.
  if (!Tiff.ReadByteOrder() || !Tiff.Read32(4, IfdOffset)) return eoNormal;
  return FindOrientation(Tiff, IfdOffset);
}

bool SwapsSides(TExifOrientation Orientation) {
  return Orientation >= eoTranspose;
}

QImage ApplyExifOrientation(const QImage& Image, TExifOrientation Orientation) {
  switch (Orientation) {
    case eoNormal:
      break;
    case eoMirrorHorizontal:
      return Mirrored(Image, true, false);
    case eoRotate180:
      return Mirrored(Image, true, true);
    case eoMirrorVertical:
      return Mirrored(Image, false, true);
    case eoTranspose:
      // The top left corner turns to the top right and is mirrored back, while the top right ends
      // at the bottom left: a flip along the diagonal.
      return Mirrored(Rotated(Image, 90), true, false);
    case eoRotate90:
      return Rotated(Image, 90);
    case eoTransverse:
      return Mirrored(Rotated(Image, 90), false, true);
    case eoRotate270:
      return Rotated(Image, 270);
  }
  return Image;
}

}  // namespace larkspan
