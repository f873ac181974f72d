#pragma once

#include <QByteArray>
#include <QString>

namespace larkspan {

// Where a photo was taken, as its file records it: Exif GPS data and XMP location. Read and
// removed in memory for JPEG, PNG and WebP files; only read in AVIF and other HEIF files, whose
// WithoutLocation gives them back as they are when they carry none, and refuses them as unsafe
// when they do; a Windows bitmap carries none. Both functions may be called from several
// threads at once. Photo is the file's full path, for the messages.
//
// Both raise "The metadata of the photo %s cannot be read." for a damaged file or one of
// another kind.

// True when FileBytes hold any Exif GPS tag or XMP location.
bool CarriesLocation(const QByteArray& FileBytes, const QString& Photo);

// FileBytes without their location, edited in place: the image data and every other piece of
// metadata stay as they are. A file without location comes back as it was, byte for byte.
// Raises "The location of the photo %s cannot be removed safely." rather than rewrite a file
// whose metadata the editor does not fully understand (a maker note of an unknown kind,
// anything it warns about).
QByteArray WithoutLocation(const QByteArray& FileBytes, const QString& Photo);

}  // namespace larkspan
