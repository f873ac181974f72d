#pragma once

// The editors of LocationData.cpp's single metadata blocks, each small and read whole: Exif
// structures and XMP packets, parsed by Exiv2, and the text of a packet it cannot parse.

#include <QByteArray>
#include <QString>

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

// HEIF and AVIF: whether the blocks libheif finds hold a location.
bool HeifCarriesLocation(const QByteArray& FileBytes, const QString& Photo);

[[noreturn]] void RaiseUnreadable(const QString& Photo);
[[noreturn]] void RaiseUnsafe(const QString& Photo);

}  // namespace larkspan
