#include "imaging/PluginMetadata.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include <zlib.h>

#include "imaging/base/TiffReader.h"
#include "support/StopToken.h"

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
  // Every walk over a file's chunks, tags or segments reads here: a stop ends it.
  RaiseIfStopRequested();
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

// ---- Bounds of chunks and tags ----

// A TIFF file of more pages than this is walked no further.
constexpr int kMaxPages = 1000;
constexpr qsizetype kPngChunkCrcSize = 4;

// What a walk over a file's chunks or tags has counted.
class TChunkTotals {
 public:
  // False once the metadata is over the bound.
  bool AddMetadata(qint64 Bytes) {
    Metadata_ += std::max<qint64>(Bytes, 0);
    return !TooMuchMetadata();
  }
  qint64 MetadataLeft() const { return std::max<qint64>(kMaxChunkMetadataBytes - Metadata_, 0); }
  void AddImageData(qint64 Bytes) { ImageData_ += Bytes; }
  // A frame or page whose declared pixels take RawBytes uncompressed.
  void AddFrame(double RawBytes) {
    Allowed_ += static_cast<double>(kImageDataRatio) * RawBytes + kImageDataSlack;
  }

  QString Problem() const {
    if (TooMuchMetadata())
      return QStringLiteral("its text and metadata take more than %1 MB")
          .arg(kMaxChunkMetadataBytes >> 20);
    if (ImageData_ > 0 && static_cast<double>(ImageData_) > Allowed_)
      return QStringLiteral("its image data (%1 bytes) is far more than its pixels can need")
          .arg(ImageData_);
    return {};
  }

 private:
  bool TooMuchMetadata() const { return Metadata_ > kMaxChunkMetadataBytes; }

  qint64 Metadata_ = 0;
  qint64 ImageData_ = 0;
  double Allowed_ = 0;
};

// How many bytes the zlib stream Data inflates to, counted no further than one block past Cap.
qint64 InflatedSize(const QByteArray& Data, qint64 Cap) {
  z_stream Stream{};
  if (Data.isEmpty() || inflateInit(&Stream) != Z_OK) return 0;
  const std::unique_ptr<z_stream, TInflateEnd> Ending(&Stream);
  Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
  Stream.avail_in = static_cast<uInt>(Data.size());
  QByteArray Out(kInflateBlock, '\0');
  qint64 Total = 0;
  int Status = Z_OK;
  while (Status == Z_OK && Total <= Cap) {
    Stream.next_out = reinterpret_cast<Bytef*>(Out.data());
    Stream.avail_out = static_cast<uInt>(kInflateBlock);
    Status = inflate(&Stream, Z_NO_FLUSH);
    Total += kInflateBlock - static_cast<qint64>(Stream.avail_out);
  }
  return Total;
}

// The zlib stream inside the data of a zTXt, iCCP or compressed iTXt chunk; empty for others.
QByteArray CompressedText(const QByteArray& Type, const QByteArray& Data) {
  const qsizetype NameEnd = Data.indexOf('\0');
  if (NameEnd < 0) return {};
  if (Type == "zTXt" || Type == "iCCP") return Data.mid(NameEnd + 2);
  if (Type != "iTXt" || NameEnd + 2 >= Data.size() || Data[NameEnd + 1] != 1) return {};
  const qsizetype LanguageEnd = Data.indexOf('\0', NameEnd + 3);
  const qsizetype KeywordEnd = LanguageEnd < 0 ? -1 : Data.indexOf('\0', LanguageEnd + 1);
  return KeywordEnd < 0 ? QByteArray() : Data.mid(KeywordEnd + 1);
}

// The raw bytes of a PNG frame: its rows with their filter bytes, and for Adam7 the extra
// filter byte and partial byte of each pass's rows.
double PngRawBytes(const QByteArray& Header, quint32 Width, quint32 Height) {
  const int Depth = static_cast<unsigned char>(Header[8]);
  const int ColourType = static_cast<unsigned char>(Header[9]);
  const bool Interlaced = Header[12] != 0;
  const int Channels = ColourType == 2 ? 3 : ColourType == 4 ? 2 : ColourType == 6 ? 4 : 1;
  const double Row = std::ceil(static_cast<double>(Width) * Channels * Depth / 8) + 1;
  constexpr int kPasses = 7;
  return Row * Height + (Interlaced ? 2.0 * kPasses * Height : 0.0);
}

}  // namespace

QString PngChunkProblem(QIODevice& File) {
  TChunkTotals Totals;
  QByteArray Header;
  QByteArray ImageHeader;
  if (!ReadAt(File, 0, 8, Header) || Header != QByteArray("\x89PNG\r\n\x1a\n", 8)) return {};
  qint64 At = 8;
  for (int Count = 0; Count < kMaxChunks && ReadAt(File, At, kChunkHeaderSize, Header); ++Count) {
    const TChunk Chunk{Header.mid(4, 4), At + kChunkHeaderSize,
                       qFromBigEndian<quint32>(Header.constData())};
    if (Chunk.Type == "IEND") break;
    At = Chunk.DataAt + Chunk.Size + kPngChunkCrcSize;
    if (Chunk.Type == "IDAT" || Chunk.Type == "fdAT") {
      Totals.AddImageData(Chunk.Size);
      continue;
    }
    if (!Totals.AddMetadata(Chunk.Size + kChunkHeaderSize + kPngChunkCrcSize)) break;
    QByteArray Data;
    if (Chunk.Type == "IHDR" && ReadAt(File, Chunk.DataAt, 13, ImageHeader)) {
      Totals.AddFrame(PngRawBytes(ImageHeader, qFromBigEndian<quint32>(ImageHeader.constData()),
                                  qFromBigEndian<quint32>(ImageHeader.constData() + 4)));
    } else if (Chunk.Type == "fcTL" && ImageHeader.size() == 13 &&
               ReadAt(File, Chunk.DataAt, 12, Data)) {
      Totals.AddFrame(PngRawBytes(ImageHeader, qFromBigEndian<quint32>(Data.constData() + 4),
                                  qFromBigEndian<quint32>(Data.constData() + 8)));
    } else if ((Chunk.Type == "zTXt" || Chunk.Type == "iTXt" || Chunk.Type == "iCCP") &&
               ReadAt(File, Chunk.DataAt, Chunk.Size, Data)) {
      // What the decoder will inflate counts, not only what the file stores.
      if (!Totals.AddMetadata(
              InflatedSize(CompressedText(Chunk.Type, Data), Totals.MetadataLeft())))
        break;
    }
  }
  return Totals.Problem();
}

QString WebpChunkProblem(QIODevice& File) {
  TChunkTotals Totals;
  QByteArray Header;
  constexpr qint64 kRiffHeaderSize = 12;
  constexpr double kBytesPerPixel = 4;
  if (!ReadAt(File, 0, kRiffHeaderSize, Header) || !Header.startsWith("RIFF") ||
      Header.mid(8, 4) != "WEBP")
    return {};
  const auto Bits24 = [](const QByteArray& Data, int At) {
    return static_cast<double>(qFromLittleEndian<quint32>(Data.constData() + At) & 0xFFFFFF);
  };
  qint64 At = kRiffHeaderSize;
  for (int Count = 0; Count < kMaxChunks && ReadAt(File, At, kChunkHeaderSize, Header); ++Count) {
    const TChunk Chunk{Header.left(4), At + kChunkHeaderSize,
                       qFromLittleEndian<quint32>(Header.constData() + 4)};
    At = Chunk.DataAt + Chunk.Size + (Chunk.Size & 1);
    QByteArray Data;
    if (Chunk.Type == "VP8 " || Chunk.Type == "VP8L" || Chunk.Type == "ANMF" ||
        Chunk.Type == "ALPH") {
      Totals.AddImageData(Chunk.Size);
      if (Chunk.Type == "VP8 " && ReadAt(File, Chunk.DataAt, 10, Data)) {
        // The key frame's 14-bit sides follow its tag and start code.
        Totals.AddFrame(kBytesPerPixel *
                        (qFromLittleEndian<quint16>(Data.constData() + 6) & 0x3FFF) *
                        (qFromLittleEndian<quint16>(Data.constData() + 8) & 0x3FFF));
      } else if (Chunk.Type == "VP8L" && ReadAt(File, Chunk.DataAt, 5, Data)) {
        const quint32 Sides = qFromLittleEndian<quint32>(Data.constData() + 1);
        Totals.AddFrame(kBytesPerPixel * ((Sides & 0x3FFF) + 1.0) *
                        (((Sides >> 14) & 0x3FFF) + 1.0));
      } else if (Chunk.Type == "ANMF" && ReadAt(File, Chunk.DataAt, 16, Data)) {
        // Position, sides less one, duration and flags.
        Totals.AddFrame(kBytesPerPixel * (Bits24(Data, 6) + 1) * (Bits24(Data, 9) + 1));
      }
    } else if (!Totals.AddMetadata(Chunk.Size + kChunkHeaderSize)) {
      break;
    }
  }
  return Totals.Problem();
}

QString TiffChunkProblem(QIODevice& File) {
  TChunkTotals Totals;
  QByteArray Header;
  if (!ReadAt(File, 0, kTiffHeaderSize, Header)) return {};
  TTiffReader Order(Bytes(Header), kTiffHeaderSize);
  std::uint32_t Directory = 0;
  if (!Order.ReadByteOrder() || !Order.Read32(4, Directory)) return {};
  const bool Little = Header[0] == 'I';
  const auto U16 = [Little](const char* At) {
    return Little ? qFromLittleEndian<quint16>(At) : qFromBigEndian<quint16>(At);
  };
  const auto U32 = [Little](const char* At) {
    return Little ? qFromLittleEndian<quint32>(At) : qFromBigEndian<quint32>(At);
  };
  // The values of a SHORT or LONG entry, read where they lie; Values is empty when they cannot.
  const auto EntryValues = [&](const char* Entry, quint64 Bytes, std::vector<quint32>& Values) {
    Values.clear();
    const quint16 Type = U16(Entry + 2);
    const int Size = Type == 3 ? 2 : Type == 4 ? 4 : 0;
    if (Size == 0) return;
    QByteArray Data(Entry + 8, 4);
    if (Bytes > 4 && !ReadAt(File, U32(Entry + 8), static_cast<qint64>(Bytes), Data)) return;
    for (quint64 i = 0; i + Size <= Bytes; i += Size)
      Values.push_back(Size == 2 ? U16(Data.constData() + i) : U32(Data.constData() + i));
  };
  std::set<std::uint32_t> Seen;
  std::vector<quint32> Values;
  for (int Page = 0; Page < kMaxPages && Directory != 0 && Seen.insert(Directory).second; ++Page) {
    QByteArray Entries;
    if (!ReadAt(File, Directory, 2, Entries)) break;
    const quint16 Count = U16(Entries.constData());
    if (!Totals.AddMetadata(qint64{Count} * kTiffEntrySize) ||
        !ReadAt(File, qint64{Directory} + 2, qint64{Count} * kTiffEntrySize + 4, Entries))
      break;
    double Width = 0;
    double Height = 0;
    double Samples = 1;
    double BytesPerSample = 1;
    for (quint16 Index = 0; Index < Count; ++Index) {
      const char* Entry = Entries.constData() + qsizetype{Index} * kTiffEntrySize;
      const quint16 Tag = U16(Entry);
      const quint16 Type = U16(Entry + 2);
      static constexpr int kTypeSizes[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
      const int TypeSize = Type < std::size(kTypeSizes) ? kTypeSizes[Type] : 1;
      const quint64 Bytes = quint64{U32(Entry + 4)} * TypeSize;
      if (Bytes > 4 &&
          !Totals.AddMetadata(static_cast<qint64>(std::min<quint64>(Bytes, 1ULL << 40))))
        return Totals.Problem();
      constexpr quint16 kWidth = 256, kHeight = 257, kBitsPerSample = 258, kSamples = 277,
                        kStripBytes = 279, kTileBytes = 325;
      if (Tag != kWidth && Tag != kHeight && Tag != kBitsPerSample && Tag != kSamples &&
          Tag != kStripBytes && Tag != kTileBytes)
        continue;
      EntryValues(Entry, Bytes, Values);
      if (Values.empty()) continue;
      if (Tag == kWidth) Width = Values.front();
      if (Tag == kHeight) Height = Values.front();
      if (Tag == kSamples) Samples = Values.front();
      if (Tag == kBitsPerSample) BytesPerSample = std::max(1.0, std::ceil(Values.front() / 8.0));
      if (Tag == kStripBytes || Tag == kTileBytes)
        for (const quint32 Value : Values) Totals.AddImageData(Value);
    }
    Totals.AddFrame(Width * Height * Samples * BytesPerSample);
    Directory = U32(Entries.constData() + qsizetype{Count} * kTiffEntrySize);
  }
  return Totals.Problem();
}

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
