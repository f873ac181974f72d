#include "imaging/PluginMetadata.h"

#include <QtEndian>
#include <cstdint>
#include <memory>

#include <zlib.h>

#include "imaging/TiffReader.h"

namespace larkspan {

namespace {

// Normal files hold a few dozen chunks, and a large PNG some thousands of data chunks; a file
// of millions of empty chunks is not walked to its end.
constexpr int kMaxChunks = 100000;

constexpr qsizetype kChunkHeaderSize = 8;
constexpr qsizetype kInflateBlock = 64 * 1024;
constexpr qsizetype kMaxPngProfileName = 79;

constexpr std::uint16_t kIccProfileTag = 34675;
constexpr std::uint16_t kTypeByte = 1;
constexpr std::uint16_t kTypeUndefined = 7;
constexpr std::size_t kInlineValueBytes = 4;

// Exactly Count bytes at Offset; false at the end of the file or beyond kMaxMetadataBytes.
bool ReadAt(QIODevice& File, qint64 Offset, qint64 Count, QByteArray& Data) {
  if (Offset < 0 || Count < 0 || Count > kMaxMetadataBytes || !File.seek(Offset)) return false;
  Data = File.read(Count);
  return Data.size() == Count;
}

const unsigned char* Bytes(const QByteArray& Data) {
  return reinterpret_cast<const unsigned char*>(Data.constData());
}

// Exif blocks outside JPEG are a bare TIFF structure, though some writers keep JPEG's header.
QByteArray WithExifHeader(const QByteArray& Exif) {
  if (StartsWithExifHeader(Bytes(Exif), static_cast<std::size_t>(Exif.size()))) return Exif;
  return QByteArray(reinterpret_cast<const char*>(kExifHeader), kExifHeaderSize) + Exif;
}

struct TInflateEnd {
  void operator()(z_stream* Stream) const { inflateEnd(Stream); }
};

// The zlib stream Data inflated; empty when it is damaged, cut short, or larger than
// kMaxMetadataBytes.
QByteArray Inflated(const QByteArray& Data) {
  z_stream Stream{};
  if (inflateInit(&Stream) != Z_OK) return {};
  const std::unique_ptr<z_stream, TInflateEnd> Ending(&Stream);
  Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
  Stream.avail_in = static_cast<uInt>(Data.size());
  QByteArray Out;
  int Status = Z_OK;
  while (Status == Z_OK) {
    const qsizetype Had = Out.size();
    if (Had >= kMaxMetadataBytes) return {};
    Out.resize(Had + kInflateBlock);
    Stream.next_out = reinterpret_cast<Bytef*>(Out.data() + Had);
    Stream.avail_out = static_cast<uInt>(kInflateBlock);
    Status = inflate(&Stream, Z_NO_FLUSH);
    Out.resize(Had + kInflateBlock - static_cast<qsizetype>(Stream.avail_out));
  }
  return Status == Z_STREAM_END ? Out : QByteArray();
}

// One chunk of a chunked file: its type and where its data lies.
struct TChunk {
  QByteArray Type;
  qint64 DataAt = 0;
  qint64 Size = 0;
};

// Keeps the data of the first chunk of each wanted type; the rest are skipped unread.
void TakeChunk(QIODevice& File, const TChunk& Chunk, const char* ExifType, const char* IccType,
               TPictureMetadata& Found, QByteArray (*Profile)(const QByteArray&)) {
  QByteArray Data;
  if (Chunk.Type == ExifType && Found.Exif.isEmpty()) {
    if (ReadAt(File, Chunk.DataAt, Chunk.Size, Data)) Found.Exif = WithExifHeader(Data);
  } else if (Chunk.Type == IccType && Found.Icc.isEmpty()) {
    if (ReadAt(File, Chunk.DataAt, Chunk.Size, Data)) Found.Icc = Profile(Data);
  }
}

QByteArray AsIs(const QByteArray& Data) {
  return Data;
}

// The ICC profile entry of the one-directory structure Tiff; its bytes lie elsewhere in File.
QByteArray TiffProfile(QIODevice& File, const QByteArray& Tiff) {
  TTiffReader Directory(Bytes(Tiff), static_cast<std::size_t>(Tiff.size()));
  TTiffEntry Profile;
  std::uint32_t ProfileAt = 0;
  QByteArray Icc;
  if (!Directory.ReadByteOrder() ||
      !Directory.FindEntry(kTiffHeaderSize, kIccProfileTag, Profile) ||
      (Profile.Type != kTypeUndefined && Profile.Type != kTypeByte) ||
      Profile.Items <= kInlineValueBytes || !Directory.Read32(Profile.ValueOffset, ProfileAt) ||
      !ReadAt(File, ProfileAt, Profile.Items, Icc))
    return {};
  return Icc;
}

}  // namespace

QByteArray InflatePngProfile(const QByteArray& ChunkData) {
  const qsizetype NameEnd = ChunkData.indexOf('\0');
  constexpr char kZlibMethod = 0;
  if (NameEnd < 1 || NameEnd > kMaxPngProfileName || NameEnd + 2 > ChunkData.size() ||
      ChunkData[NameEnd + 1] != kZlibMethod)
    return {};
  return Inflated(ChunkData.mid(NameEnd + 2));
}

TPictureMetadata ReadPngMetadata(QIODevice& File) {
  TPictureMetadata Found;
  QByteArray Header;
  if (!ReadAt(File, 0, 8, Header) || Header != QByteArray("\x89PNG\r\n\x1a\n", 8)) return Found;
  qint64 At = 8;
  // Length, type, data, CRC; eXIf may follow the pixel data.
  for (int Count = 0; Count < kMaxChunks && ReadAt(File, At, kChunkHeaderSize, Header); ++Count) {
    const TChunk Chunk{Header.mid(4, 4), At + kChunkHeaderSize,
                       qFromBigEndian<quint32>(Header.constData())};
    if (Chunk.Type == "IEND") break;
    TakeChunk(File, Chunk, "eXIf", "iCCP", Found, InflatePngProfile);
    At = Chunk.DataAt + Chunk.Size + 4;
  }
  return Found;
}

TPictureMetadata ReadWebpMetadata(QIODevice& File) {
  TPictureMetadata Found;
  QByteArray Header;
  constexpr qint64 kRiffHeaderSize = 12;
  if (!ReadAt(File, 0, kRiffHeaderSize, Header) || !Header.startsWith("RIFF") ||
      Header.mid(8, 4) != "WEBP")
    return Found;
  qint64 At = kRiffHeaderSize;
  // Type, little-endian size, data padded to an even length.
  for (int Count = 0; Count < kMaxChunks && ReadAt(File, At, kChunkHeaderSize, Header); ++Count) {
    const TChunk Chunk{Header.left(4), At + kChunkHeaderSize,
                       qFromLittleEndian<quint32>(Header.constData() + 4)};
    TakeChunk(File, Chunk, "EXIF", "ICCP", Found, AsIs);
    At = Chunk.DataAt + Chunk.Size + (Chunk.Size & 1);
  }
  return Found;
}

TPictureMetadata ReadTiffMetadata(QIODevice& File) {
  TPictureMetadata Found;
  // The header, its first directory's offset made 8, then that directory's count and entries:
  // a structure of the one directory, read with TTiffReader like any Exif block.
  QByteArray Tiff;
  QByteArray Entries;
  std::uint32_t FirstDirectory = 0;
  std::uint16_t Count = 0;
  if (!ReadAt(File, 0, kTiffHeaderSize, Tiff)) return Found;
  TTiffReader Header(Bytes(Tiff), kTiffHeaderSize);
  if (!Header.ReadByteOrder() || !Header.Read32(4, FirstDirectory) ||
      !ReadAt(File, FirstDirectory, 2, Entries))
    return Found;
  Tiff.replace(4, 4, Tiff[0] == 'I' ? QByteArray("\x08\0\0\0", 4) : QByteArray("\0\0\0\x08", 4));
  Tiff += Entries;
  TTiffReader Counted(Bytes(Tiff), static_cast<std::size_t>(Tiff.size()));
  if (!Counted.ReadByteOrder() || !Counted.Read16(kTiffHeaderSize, Count) ||
      !ReadAt(File, qint64{FirstDirectory} + 2, qint64{Count} * kTiffEntrySize, Entries))
    return Found;
  Tiff += Entries;
  Found.Exif = WithExifHeader(Tiff);
  Found.Icc = TiffProfile(File, Tiff);
  return Found;
}

}  // namespace larkspan
