#pragma once

// The editors of LocationData.cpp's single metadata blocks, each small and read whole: Exif
// structures and XMP packets, parsed by Exiv2, and the text of a packet it cannot parse.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>

#include "support/Error.h"

namespace larkspan {

// What became of one block: whether it held a location, and when Changed, the bytes to write
// instead (empty: the block goes whole).
struct TBlockEdit {
  bool Found = false;
  bool Changed = false;
  QByteArray Bytes;
};

// An Exif TIFF structure (without the "Exif\0\0" of JPEG). Only Found is set unless Edit.
TBlockEdit EditExifBlock(const QByteArray& Tiff, bool Edit, const QString& Photo);

// An XMP packet. ClearExtended takes xmpNote:HasExtendedXMP out as well (its extension goes).
// A packet Exiv2 cannot parse is kept as it is when its text names no location; when it does,
// it is Found, and raises "cannot be read" with Edit.
TBlockEdit EditXmpPacket(const QByteArray& Packet, bool Edit, bool ClearExtended,
                         const QString& Photo);

// True when Text (an XMP packet or part of one) has an element or attribute whose local name
// IsLocationName.
bool TextNamesLocation(const QByteArray& Text);

// HEIF and AVIF: whether the blocks libheif finds hold a location. Only the boxes and the
// Exif and XMP items of the file open in File are read (ReadHeifMetadata), never its picture data.
bool HeifCarriesLocation(QIODevice& File, const QString& Photo);

// The most metadata of one file handed to Exiv2, in blocks and in bytes: a camera's JPEG holds
// an Exif block and an XMP packet of at most 64 KB each, and a few more in the images of its
// multi-picture list; Exiv2 parses dense XMP at under a megabyte a second, cannot be stopped,
// and a copy's file is read twice (the check before the run, then the copy).
constexpr int kMaxMetadataBlocks = 256;
constexpr qint64 kMaxMetadataWorkBytes = qint64{1} << 20;

// Raised, as an Error of the photo, when a file's blocks go over kMaxMetadataBlocks or
// kMaxMetadataWorkBytes: "The metadata of the photo %s cannot be read: it holds far more
// metadata than a camera writes."
class TTooMuchMetadata : public Error {
 public:
  explicit TTooMuchMetadata(const QString& Photo);
};

// The metadata work of one file: while it lives, the blocks EditExifBlock and EditXmpPacket
// parse on this thread count against its bounds. Scopes nest; the innermost counts.
class TMetadataWork {
 public:
  TMetadataWork();
  ~TMetadataWork();
  TMetadataWork(const TMetadataWork&) = delete;
  TMetadataWork& operator=(const TMetadataWork&) = delete;

  // Counts a block of Bytes, raising TTooMuchMetadata for Photo once over a bound.
  static void Charge(qint64 Bytes, const QString& Photo);

 private:
  TMetadataWork* Outer_;
  int Blocks_ = 0;
  qint64 Bytes_ = 0;
};

// How many blocks this process has handed to Exiv2: tests count the parses by it.
std::uint64_t MetadataBlocksParsed();

[[noreturn]] void RaiseUnreadable(const QString& Photo);
[[noreturn]] void RaiseUnsafe(const QString& Photo);

}  // namespace larkspan
