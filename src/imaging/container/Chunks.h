#pragma once

// The walkers of chunked containers: PNG's chunks and RIFF's (WebP). Each reads the chunks'
// headers one at a time, the data only when asked, and refuses (TContainerRefused) a file of
// more chunks than kMaxChunks rather than stop short of its end.

#include <QByteArray>
#include <QIODevice>

namespace larkspan {

// Normal files hold a few dozen chunks, and a large PNG some thousands of data chunks: libpng
// writes 8 KB each, so 100,000 of them hold 800 MB, as much as the largest picture within the
// pixel limits stores uncompressed. A file of more is refused unwalked.
constexpr int kMaxChunks = 100000;

// One chunk: its type, where its header starts, where its data lies and where the next chunk
// starts (past PNG's CRC or RIFF's padding byte).
struct TChunk {
  QByteArray Type;
  qint64 Start = 0;
  qint64 DataAt = 0;
  qint64 Size = 0;
  qint64 End = 0;
};

// The bytes of a chunk read whole (at most kMaxMetadataBytes); false when they are not there.
bool ReadChunkData(QIODevice& File, const TChunk& Chunk, QByteArray& Data);

// ---- PNG: length, type, data, CRC, from the signature to IEND ----

extern const QByteArray kPngSignature;

class TPngChunkWalker {
 public:
  // Reads the signature.
  explicit TPngChunkWalker(QIODevice& File);

  bool IsPng() const { return IsPng_; }
  // The next chunk before IEND; false at IEND, at the end of the file or a header cut short.
  bool Next(TChunk& Chunk);
  int Chunks() const { return Chunks_; }

 private:
  QIODevice& File_;
  bool IsPng_ = false;
  qint64 At_;
  int Chunks_ = 0;
};

// A whole PNG chunk: length, Type, Data and its CRC.
QByteArray PngChunkBytes(const QByteArray& Type, const QByteArray& Data);

// ---- RIFF: type, little-endian size, data padded to an even length ----

constexpr qint64 kRiffHeaderSize = 12;

class TRiffChunkWalker {
 public:
  // Reads the RIFF header; the file is of Form ("WEBP") when it says so.
  TRiffChunkWalker(QIODevice& File, const char* Form);

  bool IsForm() const { return IsForm_; }
  // Where the RIFF's declared data ends, at most the file's end: the walk goes no further.
  qint64 End() const { return End_; }
  // The bytes of the file after End.
  qint64 Trailing() const { return File_.size() - End_; }
  // The next chunk starting before End; false past it or at a header cut short.
  bool Next(TChunk& Chunk);

 private:
  QIODevice& File_;
  bool IsForm_ = false;
  qint64 End_ = 0;
  qint64 At_ = kRiffHeaderSize;
  int Chunks_ = 0;
};

// A whole RIFF chunk: Type, size, Data and its padding byte.
QByteArray RiffChunkBytes(const QByteArray& Type, const QByteArray& Data);

}  // namespace larkspan
