/*
 * Reads the Exif orientation and the colour source from the markers the library saved while
 * parsing the header. ICC chunks are put in order by OrderedIccChunks, joined by JpegIccProfile
 * and paired with the pixel kind by JpegColourSource. The marker list stays the library's and is
 * only read here.
 */
#include "imaging/jpeg/JpegSavedMarkers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/base/TiffReader.h"
#include "imaging/colour/ColourProfile.h"

namespace larkspan {

namespace {

constexpr unsigned char kIccHeader[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr std::size_t kIccHeaderSize = sizeof kIccHeader;
constexpr std::size_t kIccChunkStart = kIccHeaderSize + 2;  // after the sequence number and count

bool IsIccChunk(jpeg_saved_marker_ptr Marker) {
  // The header and the two numbers take 12 + 2 = 14 bytes, so a chunk needs at least 15; this also
  // keeps the reads of both numbers in range.
  return Marker->marker == JPEG_APP0 + 2 && Marker->data_length > kIccChunkStart &&
         std::memcmp(Marker->data, kIccHeader, kIccHeaderSize) == 0;
}

// The chunks by sequence number; empty when the set is not exactly 1 to the count, once each.
std::vector<jpeg_saved_marker_ptr> OrderedIccChunks(jpeg_saved_marker_ptr Markers) {
  std::vector<jpeg_saved_marker_ptr> Chunks;
  for (jpeg_saved_marker_ptr Marker = Markers; Marker != nullptr; Marker = Marker->next) {
    if (!IsIccChunk(Marker)) continue;
    const int Sequence = Marker->data[kIccHeaderSize];
    const int Count = Marker->data[kIccHeaderSize + 1];
    // The first chunk fixes the count, and a later one that states another rejects the whole set.
    if (Count == 0 || (!Chunks.empty() && static_cast<int>(Chunks.size()) != Count)) return {};
    Chunks.resize(static_cast<std::size_t>(Count), nullptr);
    // Numbers start at 1: with a count of 3, chunk 3 goes to index 2, while 0, 4 or a second 3
    // rejects the set.
    if (Sequence < 1 || Sequence > Count || Chunks[Sequence - 1] != nullptr) return {};
    Chunks[Sequence - 1] = Marker;
  }
  // A gap must end here, since JpegIccProfile reads through every pointer it is given.
  if (std::find(Chunks.begin(), Chunks.end(), nullptr) != Chunks.end()) return {};
  return Chunks;
}

bool JpegExifSaysAdobeRgb(jpeg_saved_marker_ptr Markers) {
  for (jpeg_saved_marker_ptr Marker = Markers; Marker != nullptr; Marker = Marker->next) {
    // The first Exif marker decides, whatever it says; later ones are not looked at.
    if (IsExifMarker(Marker)) return ExifSaysAdobeRgb(Marker->data, Marker->data_length);
  }
  return false;
}

}  // namespace

bool IsExifMarker(jpeg_saved_marker_ptr Marker) {
  return Marker->marker == JPEG_APP0 + 1 && StartsWithExifHeader(Marker->data, Marker->data_length);
}

TExifOrientation JpegExifOrientation(const jpeg_decompress_struct& Info) {
  for (jpeg_saved_marker_ptr Marker = Info.marker_list; Marker != nullptr; Marker = Marker->next) {
    if (IsExifMarker(Marker)) return ParseExifOrientation(Marker->data, Marker->data_length);
  }
  return eoNormal;
}

QByteArray JpegIccProfile(jpeg_saved_marker_ptr Markers) {
  QByteArray Icc;
  for (jpeg_saved_marker_ptr Chunk : OrderedIccChunks(Markers))
    Icc.append(reinterpret_cast<const char*>(Chunk->data + kIccChunkStart),
               static_cast<qsizetype>(Chunk->data_length - kIccChunkStart));
  // Empty both when there are no chunks and when the set was rejected, so callers treat a broken
  // profile as none.
  return Icc;
}

TColourSource JpegColourSource(const jpeg_decompress_struct& Info) {
  TColourSource Source;
  if (Info.jpeg_color_space == JCS_GRAYSCALE) {
    Source.Pixels = TSourcePixels::Grey;
    Source.Icc = JpegIccProfile(Info.marker_list);
    return Source;
  }
  if (Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK)
    Source.Pixels = Info.saw_Adobe_marker ? TSourcePixels::InvertedCmyk : TSourcePixels::Cmyk;
  Source.Icc = JpegIccProfile(Info.marker_list);
  // An embedded profile wins over the Exif claim, and CMYK pixels never take the Adobe RGB
  // profile.
  if (Source.Icc.isEmpty() && Source.Pixels == TSourcePixels::Bgr &&
      JpegExifSaysAdobeRgb(Info.marker_list))
    Source.Icc = AdobeRgbProfile();
  return Source;
}

}  // namespace larkspan
