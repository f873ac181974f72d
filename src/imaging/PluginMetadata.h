#pragma once

// What a WebP, PNG or TIFF file says about its pixels beside them: the Exif orientation and the
// colour profile. Read from the file itself, chunk by chunk, so that the profile's bytes reach
// LittleCMS whole (Qt keeps only the profiles it understands) and no pixel data is read.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "imaging/container/ContainerRead.h"

namespace larkspan {

struct TPictureMetadata {
  // An Exif APP1 payload: "Exif\0\0" and a TIFF structure, as ParseExifOrientation reads it.
  QByteArray Exif;
  // The ICC profile, uncompressed; empty when the file has none or it cannot be had whole.
  QByteArray Icc;
};

// The most bytes a file's text and metadata (every chunk or tag value but the image data, and
// what its compressed text and profiles inflate to) may take together: camera files carry well
// under a megabyte, a CMYK press profile a few.
constexpr qint64 kMaxChunkMetadataBytes = qint64{8} << 20;

// Image data may take at most this many times the raw bytes its declared pixels need, plus
// kImageDataSlack for each frame: deflate stores data that does not shrink with 0.03% overhead,
// fixed Huffman codes spend at most 9 bits a byte (12.5%) and TIFF's LZW 12-bit codes at most
// 50%; bit-packed pictures are counted at a byte a sample. Twice covers every real encoder and
// leaves a decompression bomb hundreds of times over.
constexpr qint64 kImageDataRatio = 2;
constexpr qint64 kImageDataSlack = 64 * 1024;

// PNG: the eXIf chunk and the zlib-compressed iCCP chunk, wherever they lie.
TPictureMetadata ReadPngMetadata(QIODevice& File);

// WebP: the RIFF "EXIF" and "ICCP" chunks.
TPictureMetadata ReadWebpMetadata(QIODevice& File);

// TIFF: the first directory's orientation and its ICC profile (tag 34675). Exif holds a TIFF
// structure of that directory alone, its out-of-line values left out.
TPictureMetadata ReadTiffMetadata(QIODevice& File);

// Why a PNG, WebP or TIFF file is not to be handed to a decoder, from its chunks or tags alone
// (their headers are read and the rest skipped): its text and metadata beyond
// kMaxChunkMetadataBytes, or image data beyond the kImageDataRatio bound of its declared
// pixels of its frame or page (each bound by its own declaration, clamped to the picture
// limits), or beyond a walk's limits (chunks, pages, bytes after a WebP's RIFF data). Empty
// when none; a file too damaged to be walked is left to the decoder.
QString PngChunkProblem(QIODevice& File);
QString WebpChunkProblem(QIODevice& File);
QString TiffChunkProblem(QIODevice& File);

// The ICC profile inside the data of a PNG iCCP chunk: a name, a NUL, the compression method
// (0, zlib) and the compressed profile; empty when it is damaged or inflates beyond
// kMaxMetadataBytes.
QByteArray InflatePngProfile(const QByteArray& ChunkData);

}  // namespace larkspan
