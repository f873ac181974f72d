/*
 * Finds the orientation a camera recorded in a photo's Exif data and turns a decoded picture
 * upright by it. The parser strips the Exif header, learns the byte order from the TIFF header
 * behind it, then walks the first directory for the orientation entry. JPEG callers come in
 * through the decompressor's saved markers, others with the Exif bytes themselves. Absent or
 * damaged data gives eoNormal rather than an error; only a picture that cannot be made raises.
 */
#include "imaging/ExifOrientation.h"

#include <QTransform>
#include <cstdint>
#include <cstring>

#include "support/Error.h"

namespace larkspan {

namespace {

// Spelled out as characters because a string literal would add a terminating zero, making the size
// 7 instead of 6.
constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t kExifHeaderSize = sizeof kExifHeader;
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kEntrySize = 12;

// A TIFF structure with its byte order; every read checks its bounds against the structure's
// own size, so a damaged offset can never reach outside the marker.
class TTiffReader {
 public:
  TTiffReader(const unsigned char* Data, std::size_t Size) : Data_(Data), Size_(Size) {}

  // Must succeed before any other number is read, as it sets the order Read16 and Read32 use, its
  // own check of 42 included.
  bool ReadByteOrder() {
    if (Size_ < kTiffHeaderSize) return false;
    if (Data_[0] == 'I' && Data_[1] == 'I')
      LittleEndian_ = true;
    else if (Data_[0] == 'M' && Data_[1] == 'M')
      LittleEndian_ = false;
    else
      return false;
    std::uint16_t Magic = 0;
    return Read16(2, Magic) && Magic == 42;
  }

  bool Read16(std::uint64_t Offset, std::uint16_t& Value) const {
    // Subtracting after the first test keeps a huge offset from wrapping: with Size_ 10, offset 8
    // passes and 9 fails.
    if (Offset > Size_ || Size_ - Offset < 2) return false;
    const unsigned char* P = Data_ + Offset;
    Value = LittleEndian_ ? static_cast<std::uint16_t>(P[0] | P[1] << 8)
                          : static_cast<std::uint16_t>(P[0] << 8 | P[1]);
    return true;
  }

  bool Read32(std::uint64_t Offset, std::uint32_t& Value) const {
    std::uint16_t First = 0;
    std::uint16_t Second = 0;
    if (!Read16(Offset, First) || !Read16(Offset + 2, Second)) return false;
    Value = LittleEndian_ ? (std::uint32_t{Second} << 16 | First)
                          : (std::uint32_t{First} << 16 | Second);
    return true;
  }

 private:
  const unsigned char* Data_;
  std::size_t Size_;
  bool LittleEndian_ = true;
};

TExifOrientation OrientationFromValue(std::uint16_t Value) {
  if (Value < eoNormal || Value > eoRotate270) return eoNormal;
  return static_cast<TExifOrientation>(Value);
}

// The orientation entry of the IFD at Offset: a SHORT with a count of one, its value in the
// first two bytes of the entry's value field.
TExifOrientation FindOrientation(const TTiffReader& Tiff, std::uint32_t IfdOffset) {
  std::uint16_t Count = 0;
  if (IfdOffset < kTiffHeaderSize || !Tiff.Read16(IfdOffset, Count)) return eoNormal;
  for (std::uint32_t Index = 0; Index < Count; ++Index) {
    // Worked out in 64 bits so that an offset near the 32-bit limit cannot wrap. With the
    // directory at 8, entry 1 starts at 8 + 2 + 12 = 22.
    const std::uint64_t Entry = std::uint64_t{IfdOffset} + 2 + kEntrySize * Index;
    std::uint16_t Tag = 0;
    std::uint16_t Type = 0;
    std::uint32_t Items = 0;
    std::uint16_t Value = 0;
    if (!Tiff.Read16(Entry, Tag) || !Tiff.Read16(Entry + 2, Type) ||
        !Tiff.Read32(Entry + 4, Items) || !Tiff.Read16(Entry + 8, Value))
      return eoNormal;  // the directory runs past the marker's end
    // The first orientation entry decides, even when its type or count is wrong.
    if (Tag == kOrientationTag)
      return Type == kTypeShort && Items == 1 ? OrientationFromValue(Value) : eoNormal;
  }
  return eoNormal;
}

// APP1 also carries XMP, so the marker number alone is not enough; the length is tested before the
// bytes are compared.
bool IsExifMarker(const jpeg_saved_marker_ptr Marker) {
  return Marker->marker == JPEG_APP0 + 1 && Marker->data_length >= kExifHeaderSize &&
         std::memcmp(Marker->data, kExifHeader, kExifHeaderSize) == 0;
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
  if (Data == nullptr || Size < kExifHeaderSize ||
      std::memcmp(Data, kExifHeader, kExifHeaderSize) != 0)
    return eoNormal;
  // Offsets inside count from the TIFF header, so the reader starts just past the Exif one.
  TTiffReader Tiff(Data + kExifHeaderSize, Size - kExifHeaderSize);
  std::uint32_t IfdOffset = 0;
  if (!Tiff.ReadByteOrder() || !Tiff.Read32(4, IfdOffset)) return eoNormal;
  return FindOrientation(Tiff, IfdOffset);
}

TExifOrientation JpegExifOrientation(const jpeg_decompress_struct& Info) {
  // libjpeg lists only markers it was told to save before reading the header.
  for (jpeg_saved_marker_ptr Marker = Info.marker_list; Marker != nullptr; Marker = Marker->next) {
    if (IsExifMarker(Marker)) return ParseExifOrientation(Marker->data, Marker->data_length);
  }
  return eoNormal;
}

bool SwapsSides(TExifOrientation Orientation) {
  // Relies on the enum placing the four orientations that exchange width and height last.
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
      // In a 3 x 2 picture, pixel (2, 0) turns to (1, 2), then mirrors to (0, 2): its coordinates
      // swapped.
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
