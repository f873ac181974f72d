/*
 * Walks the chunks of PNG and RIFF files and builds single chunks of either kind as bytes. A
 * walker's constructor checks the file's signature, and each Next then reads one chunk header,
 * fills in the chunk's offsets and moves on to its end without reading the data. ReadChunkData
 * fetches the data of a chunk found this way. Both walkers count their chunks against one limit
 * and throw when a file exceeds it.
 */
#include "imaging/container/Chunks.h"

#include <QtEndian>
#include <algorithm>

#include "imaging/container/ContainerRead.h"
#include "imaging/container/Inflate.h"

namespace larkspan {

namespace {

constexpr qint64 kChunkHeaderSize = 8;
constexpr qint64 kPngCrcSize = 4;

// Counts one more chunk of the walk, refusing the file past kMaxChunks.
void CountChunk(int& Chunks) {
  if (++Chunks > kMaxChunks)
    throw TContainerRefused(QStringLiteral("it holds more than %1 chunks").arg(kMaxChunks));
}

}  // namespace

bool ReadChunkData(QIODevice& File, const TChunk& Chunk, QByteArray& Data) {
  return ReadAt(File, Chunk.DataAt, Chunk.Size, Data);
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

TPngChunkWalker::TPngChunkWalker(QIODevice& File) : File_(File), At_(kPngSignature.size()) {
  QByteArray Signature;
  IsPng_ = ReadAt(File, 0, kPngSignature.size(), Signature) && Signature == kPngSignature;
}

// IEND ends the walk uncounted and leaves At_ in place, so a further call returns false again.
bool TPngChunkWalker::Next(TChunk& Chunk) {
  QByteArray Header;
  if (!IsPng_ || !ReadAt(File_, At_, kChunkHeaderSize, Header)) return false;
  Chunk.Type = Header.mid(4, 4);
  if (Chunk.Type == "IEND") return false;
  CountChunk(Chunks_);
  Chunk.Start = At_;
  Chunk.DataAt = At_ + kChunkHeaderSize;
  Chunk.Size = qFromBigEndian<quint32>(Header.constData());
  // A chunk at 8 with 13 data bytes has its data at 16 and ends at 33, after the CRC.
  Chunk.End = Chunk.DataAt + Chunk.Size + kPngCrcSize;
  At_ = Chunk.End;
  return true;
}

QByteArray PngChunkBytes(const QByteArray& Type, const QByteArray& Data) {
  QByteArray Chunk(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(Data.size()), Chunk.data());
  QByteArray Crc(4, '\0');
  // The CRC covers the type and data but not the length.
  qToBigEndian<quint32>(Crc32(Type + Data), Crc.data());
  return Chunk + Type + Data + Crc;
}

TRiffChunkWalker::TRiffChunkWalker(QIODevice& File, const char* Form) : File_(File) {
  QByteArray Header;
  IsForm_ = ReadAt(File, 0, kRiffHeaderSize, Header) && Header.startsWith("RIFF") &&
            Header.mid(8, 4) == Form;
  if (IsForm_)
    End_ = std::min(File.size(), qint64{qFromLittleEndian<quint32>(Header.constData() + 4)} + 8);
}

bool TRiffChunkWalker::Next(TChunk& Chunk) {
  QByteArray Header;
  if (!IsForm_ || At_ >= End_ || !ReadAt(File_, At_, kChunkHeaderSize, Header)) return false;
  CountChunk(Chunks_);
  Chunk.Type = Header.left(4);
  Chunk.Start = At_;
  Chunk.DataAt = At_ + kChunkHeaderSize;
  Chunk.Size = qFromLittleEndian<quint32>(Header.constData() + 4);
  // Odd-sized data is followed by a pad byte that Size leaves out: 5 bytes take up 6.
  Chunk.End = Chunk.DataAt + Chunk.Size + (Chunk.Size & 1);
  At_ = Chunk.End;
  return true;
}

QByteArray RiffChunkBytes(const QByteArray& Type, const QByteArray& Data) {
  QByteArray Chunk = Type + QByteArray(4, '\0');
  // The size is written before padding, so 5 data bytes declare 5 in a chunk of 14.
  qToLittleEndian<quint32>(static_cast<quint32>(Data.size()), Chunk.data() + 4);
  Chunk += Data;
  if (Data.size() % 2 != 0) Chunk += '\0';
  return Chunk;
}

}  // namespace larkspan
