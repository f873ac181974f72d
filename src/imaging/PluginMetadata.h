#pragma once

// What a WebP, PNG or TIFF file says about its pixels beside them: the Exif orientation and the
// colour profile. Read from the file itself, chunk by chunk, so that the profile's bytes reach
// LittleCMS whole (Qt keeps only the profiles it understands) and no pixel data is read.

#include <QByteArray>
#include <QIODevice>

namespace larkspan {

struct TPictureMetadata {
  // An Exif APP1 payload: "Exif\0\0" and a TIFF structure, as ParseExifOrientation reads it.
  QByteArray Exif;
  // The ICC profile, uncompressed; empty when the file has none or it cannot be had whole.
  QByteArray Icc;
};

// The most bytes one profile or Exif block may take; a larger one counts as absent.
constexpr qint64 kMaxMetadataBytes = qint64{16} << 20;

// PNG: the eXIf chunk and the zlib-compressed iCCP chunk, wherever they lie.
TPictureMetadata ReadPngMetadata(QIODevice& File);

// WebP: the RIFF "EXIF" and "ICCP" chunks.
TPictureMetadata ReadWebpMetadata(QIODevice& File);

// TIFF: the first directory's orientation and its ICC profile (tag 34675). Exif holds a TIFF
// structure of that directory alone, its out-of-line values left out.
TPictureMetadata ReadTiffMetadata(QIODevice& File);

// The ICC profile inside the data of a PNG iCCP chunk: a name, a NUL, the compression method
// (0, zlib) and the compressed profile; empty when it is damaged or inflates beyond
// kMaxMetadataBytes.
QByteArray InflatePngProfile(const QByteArray& ChunkData);

}  // namespace larkspan
