#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <functional>

namespace larkspan {

// Where a photo was taken, as its file records it: its coordinates (latitude, longitude,
// altitude, position) in any tag or property of any namespace or structure. Looked for in every
// metadata block of a JPEG (each APP1 Exif segment, each XMP packet, extended XMP, Photoshop's
// resources), a PNG (eXIf, and the XMP, raw profiles and single tags of its text chunks) and a
// WebP (EXIF, XMP), and removed there by rewriting those blocks alone; only looked for in the
// images a JPEG's multi-picture segment lists and in AVIF and other HEIF files, which are
// refused as unsafe when they carry one; a Windows bitmap carries none. Place
// names (City, Country, Sublocation) stay. Every function may be called from several threads
// at once. Photo is the file's full path, for the messages.
//
// They raise "The metadata of the photo %s cannot be read." for a damaged file or one of
// another kind, and, when removing, "The location of the photo %s cannot be removed safely."
// rather than rewrite a block the editor does not fully understand (a maker note of an unknown
// kind, anything it warns about, a packet that cannot be parsed but may hold coordinates).

// True when the local name of a tag or property (its name without namespace prefix) names a
// coordinate or a structure of them: the one definition of a location, for parsed blocks and
// for the text of those that cannot be parsed.
bool IsLocationName(QByteArrayView LocalName);

// True when FileBytes hold a location.
bool CarriesLocation(const QByteArray& FileBytes, const QString& Photo);
// The same for the file open in Source, of which only the metadata blocks are read (a HEIF
// file whole).
bool CarriesLocation(QIODevice& Source, const QString& Photo);

// FileBytes without their location: the image data and every other block stay as they are. A
// file without location comes back as it was, byte for byte.
QByteArray WithoutLocation(const QByteArray& FileBytes, const QString& Photo);

// Receives the copy a block at a time; raises when it cannot take them.
using TWriteBytes = std::function<void(const char* Data, qint64 Size)>;

// Copies the whole photo open in Source to Write, a block at a time (the memory taken does not
// grow with the file), as it is or, with StripLocation, as WithoutLocation gives it: only the
// metadata blocks are read whole. Returns whether the source carries a location. Kept as it is,
// a file whose metadata cannot be read is copied all the same and counts as carrying none. A
// failure to read Source raises "Stream read error".
bool CopyPhotoData(QIODevice& Source, const QString& Photo, bool StripLocation,
                   const TWriteBytes& Write);

// The size of the blocks CopyPhotoData moves.
constexpr qint64 kCopyBlockBytes = qint64{1} << 20;

}  // namespace larkspan
