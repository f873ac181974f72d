#include "imaging/PluginMetadata.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/base/PictureLimits.h"
#include "imaging/base/TiffReader.h"
#include "imaging/container/Chunks.h"
#include "imaging/container/ContainerRead.h"
#include "imaging/container/Inflate.h"
#include "imaging/container/TiffPages.h"

namespace larkspan {

namespace {

constexpr qsizetype kMaxPngProfileName = 79;

constexpr std::uint16_t kIccProfileTag = 34675;
constexpr std::uint16_t kTypeByte = 1;
constexpr std::uint16_t kTypeUndefined = 7;
constexpr std::size_t kInlineValueBytes = 4;

const unsigned char* Bytes(const QByteArray& Data) {
  return reinterpret_cast<const unsigned char*>(Data.constData());
}

// Exif blocks outside JPEG are a bare TIFF structure, though some writers keep JPEG's header.
QByteArray WithExifHeader(const QByteArray& Exif) {
  if (StartsWithExifHeader(Bytes(Exif), static_cast<std::size_t>(Exif.size()))) return Exif;
  return QByteArray(reinterpret_cast<const char*>(kExifHeader), kExifHeaderSize) + Exif;
}

// Keeps the data of the first chunk of each wanted type; the rest are skipped unread.
void TakeChunk(QIODevice& File, const TChunk& Chunk, const char* ExifType, const char* IccType,
               TPictureMetadata& Found, QByteArray (*Profile)(const QByteArray&)) {
  QByteArray Data;
  if (Chunk.Type == ExifType && Found.Exif.isEmpty()) {
    if (ReadChunkData(File, Chunk, Data)) Found.Exif = WithExifHeader(Data);
  } else if (Chunk.Type == IccType && Found.Icc.isEmpty()) {
    if (ReadChunkData(File, Chunk, Data)) Found.Icc = Profile(Data);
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

// Sides as the picture limits in force admit them: a declaration beyond them cannot raise a
// bound further than the largest picture a reader would decode.
double ClampedPixels(double Width, double Height) {
  const double Side = static_cast<double>(kMaxPictureSide);
  const double Pixels = std::min(Width, Side) * std::min(Height, Side);
  return std::min(Pixels, static_cast<double>(NarrowedLimit(kMaxPicturePixels)));
}

// What a walk over a file's chunks or tags has counted: the metadata of the whole file, and
// the image data of each frame or page against that frame's own declaration.
class TChunkTotals {
 public:
  // False once the metadata is over the bound.
  bool AddMetadata(qint64 Bytes) {
    Metadata_ += std::max<qint64>(Bytes, 0);
    return !TooMuchMetadata();
  }
  qint64 MetadataLeft() const { return std::max<qint64>(kMaxChunkMetadataBytes - Metadata_, 0); }
  // A frame or page whose declared pixels take RawBytes uncompressed; the image data added
  // after it is its own.
  void AddFrame(double RawBytes) {
    Frames_.push_back({static_cast<double>(kImageDataRatio) * RawBytes + kImageDataSlack, 0});
  }
  // Image data of frame Frame, or of the last frame; data before any frame has no bound.
  void AddImageData(qint64 Bytes, std::size_t Frame = kLastFrame) {
    if (Frames_.empty()) Frames_.push_back({0, 0});
    Frames_[std::min(Frame, Frames_.size() - 1)].Data += Bytes;
  }

  QString Problem() const {
    if (TooMuchMetadata())
      return QStringLiteral("its text and metadata take more than %1 MB")
          .arg(kMaxChunkMetadataBytes >> 20);
    for (const TFrame& Frame : Frames_)
      if (Frame.Data > 0 && static_cast<double>(Frame.Data) > Frame.Allowed)
        return QStringLiteral("its image data (%1 bytes) is far more than its pixels can need")
            .arg(Frame.Data);
    return {};
  }

  static constexpr std::size_t kLastFrame = std::size_t(-1);

 private:
  struct TFrame {
    double Allowed = 0;
    qint64 Data = 0;
  };

  bool TooMuchMetadata() const { return Metadata_ > kMaxChunkMetadataBytes; }

  qint64 Metadata_ = 0;
  std::vector<TFrame> Frames_;
};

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
// filter byte and partial byte of each pass's rows. Its sides are clamped to the picture
// limits.
double PngRawBytes(const QByteArray& Header, double Width, double Height) {
  const int Depth = static_cast<unsigned char>(Header[8]);
  const int ColourType = static_cast<unsigned char>(Header[9]);
  const bool Interlaced = Header[12] != 0;
  const int Channels = ColourType == 2 ? 3 : ColourType == 4 ? 2 : ColourType == 6 ? 4 : 1;
  const double Side = static_cast<double>(kMaxPictureSide);
  Width = std::min(Width, Side);
  Height = Width > 0 ? ClampedPixels(Width, Height) / Width : 0;
  const double Row = std::ceil(Width * Channels * Depth / 8) + 1;
  constexpr int kPasses = 7;
  return Row * Height + (Interlaced ? 2.0 * kPasses * Height : 0.0);
}

// The text of a refusal a walk raised, or what Count gives when it walked to the end.
template <typename TCount>
QString WalkProblem(TCount Count) {
  try {
    return Count();
  } catch (const TContainerRefused& Refused) {
    return Refused.text();
  }
}

constexpr qint64 kPngImageHeaderSize = 13;

quint32 Be32(const QByteArray& Data, int At) {
  return qFromBigEndian<quint32>(Data.constData() + At);
}

}  // namespace

QString PngChunkProblem(QIODevice& File) {
  return WalkProblem([&File] {
    TChunkTotals Totals;
    QByteArray ImageHeader;
    TPngChunkWalker Walker(File);
    TChunk Chunk;
    bool DefaultImageSeen = false;  // an IDAT, or the fcTL that describes the IDAT picture
    while (Walker.Next(Chunk)) {
      if (Chunk.Type == "IDAT" || Chunk.Type == "fdAT") {
        // The default image's data is bound by IHDR alone; a frame's by its own fcTL.
        DefaultImageSeen = DefaultImageSeen || Chunk.Type == "IDAT";
        Totals.AddImageData(Chunk.Size, Chunk.Type == "IDAT" ? 0 : TChunkTotals::kLastFrame);
        continue;
      }
      if (!Totals.AddMetadata(Chunk.End - Chunk.Start)) break;
      QByteArray Data;
      if (Chunk.Type == "IHDR" && ImageHeader.isEmpty() &&
          ReadAt(File, Chunk.DataAt, kPngImageHeaderSize, ImageHeader)) {
        Totals.AddFrame(PngRawBytes(ImageHeader, Be32(ImageHeader, 0), Be32(ImageHeader, 4)));
      } else if (Chunk.Type == "fcTL" && ImageHeader.size() == kPngImageHeaderSize &&
                 ReadAt(File, Chunk.DataAt, 12, Data)) {
        // A frame lies within the canvas IHDR declares.
        const double Width = std::min(Be32(Data, 4), Be32(ImageHeader, 0));
        const double Height = std::min(Be32(Data, 8), Be32(ImageHeader, 4));
        if (DefaultImageSeen) Totals.AddFrame(PngRawBytes(ImageHeader, Width, Height));
        DefaultImageSeen = true;
      } else if ((Chunk.Type == "zTXt" || Chunk.Type == "iTXt" || Chunk.Type == "iCCP") &&
                 ReadChunkData(File, Chunk, Data)) {
        // What the decoder will inflate counts, not only what the file stores.
        if (!Totals.AddMetadata(
                InflatedSize(CompressedText(Chunk.Type, Data), Totals.MetadataLeft())))
          break;
      }
    }
    return Totals.Problem();
  });
}

QString WebpChunkProblem(QIODevice& File) {
  return WalkProblem([&File] {
    TChunkTotals Totals;
    constexpr double kBytesPerPixel = 4;
    const auto Bits24 = [](const QByteArray& Data, int At) {
      return static_cast<double>(qFromLittleEndian<quint32>(Data.constData() + At) & 0xFFFFFF);
    };
    TRiffChunkWalker Walker(File, "WEBP");
    if (!Walker.IsForm()) return QString();
    // The reader is handed the whole file: what follows the RIFF is as much its work.
    if (Walker.Trailing() > kMaxChunkMetadataBytes)
      return QStringLiteral("it holds %1 bytes after its RIFF data").arg(Walker.Trailing());
    Totals.AddMetadata(Walker.Trailing());
    TChunk Chunk;
    qint64 Alpha = 0;  // an ALPH chunk belongs to the VP8 frame after it
    while (Walker.Next(Chunk)) {
      QByteArray Data;
      if (Chunk.Type == "ALPH") {
        Alpha += Chunk.Size;
      } else if (Chunk.Type == "VP8 " || Chunk.Type == "VP8L" || Chunk.Type == "ANMF") {
        double Pixels = 0;
        if (Chunk.Type == "VP8 " && ReadAt(File, Chunk.DataAt, 10, Data)) {
          // The key frame's 14-bit sides follow its tag and start code.
          Pixels = ClampedPixels(qFromLittleEndian<quint16>(Data.constData() + 6) & 0x3FFF,
                                 qFromLittleEndian<quint16>(Data.constData() + 8) & 0x3FFF);
        } else if (Chunk.Type == "VP8L" && ReadAt(File, Chunk.DataAt, 5, Data)) {
          const quint32 Sides = qFromLittleEndian<quint32>(Data.constData() + 1);
          Pixels = ClampedPixels((Sides & 0x3FFF) + 1.0, ((Sides >> 14) & 0x3FFF) + 1.0);
        } else if (Chunk.Type == "ANMF" && ReadAt(File, Chunk.DataAt, 16, Data)) {
          // Position, sides less one, duration and flags.
          Pixels = ClampedPixels(Bits24(Data, 6) + 1, Bits24(Data, 9) + 1);
        }
        Totals.AddFrame(kBytesPerPixel * Pixels);
        Totals.AddImageData(Chunk.Size + std::exchange(Alpha, 0));
      } else if (!Totals.AddMetadata(Chunk.End - Chunk.Start)) {
        break;
      }
    }
    if (Alpha > 0) Totals.AddImageData(Alpha);
    return Totals.Problem();
  });
}

QString TiffChunkProblem(QIODevice& File) {
  return WalkProblem([&File] {
    TChunkTotals Totals;
    TTiffPageWalker Walker(File);
    TTiffPage Page;
    while (Walker.Next(Page)) {
      if (!Totals.AddMetadata(qint64{Page.Entries} * kTiffEntrySize)) break;
      double Width = 0;
      double Height = 0;
      double Samples = 1;
      double BytesPerSample = 1;
      qint64 ImageData = 0;
      for (std::uint16_t Index = 0; Index < Page.Entries; ++Index) {
        std::uint16_t Tag = 0;
        TTiffEntry Entry;
        if (!Walker.Entry(Page, Index, Tag, Entry)) break;
        const quint64 Bytes = quint64{Entry.Items} * TiffTypeSize(Entry.Type);
        if (Bytes > kInlineValueBytes &&
            !Totals.AddMetadata(static_cast<qint64>(std::min<quint64>(Bytes, 1ULL << 40))))
          return Totals.Problem();
        constexpr std::uint16_t kWidth = 256, kHeight = 257, kBitsPerSample = 258, kSamples = 277,
                                kStripBytes = 279, kTileBytes = 325;
        if (Tag != kWidth && Tag != kHeight && Tag != kBitsPerSample && Tag != kSamples &&
            Tag != kStripBytes && Tag != kTileBytes)
          continue;
        const std::vector<std::uint32_t> Values = Walker.Values(Page, Entry);
        if (Values.empty()) continue;
        if (Tag == kWidth) Width = Values.front();
        if (Tag == kHeight) Height = Values.front();
        if (Tag == kSamples) Samples = Values.front();
        if (Tag == kBitsPerSample) BytesPerSample = std::max(1.0, std::ceil(Values.front() / 8.0));
        if (Tag == kStripBytes || Tag == kTileBytes)
          for (const std::uint32_t Value : Values) ImageData += Value;
      }
      // Each page's data is bound by its own declaration alone.
      Totals.AddFrame(ClampedPixels(Width, Height) * Samples * BytesPerSample);
      Totals.AddImageData(ImageData);
    }
    return Totals.Problem();
  });
}

QByteArray InflatePngProfile(const QByteArray& ChunkData) {
  const qsizetype NameEnd = ChunkData.indexOf('\0');
  constexpr char kZlibMethod = 0;
  if (NameEnd < 1 || NameEnd > kMaxPngProfileName || NameEnd + 2 > ChunkData.size() ||
      ChunkData[NameEnd + 1] != kZlibMethod)
    return {};
  return Inflated(ChunkData.mid(NameEnd + 2));
}

// Length, type, data, CRC; eXIf may follow the pixel data.
TPictureMetadata ReadPngMetadata(QIODevice& File) {
  TPictureMetadata Found;
  TPngChunkWalker Walker(File);
  TChunk Chunk;
  while (Walker.Next(Chunk)) TakeChunk(File, Chunk, "eXIf", "iCCP", Found, InflatePngProfile);
  return Found;
}

TPictureMetadata ReadWebpMetadata(QIODevice& File) {
  TPictureMetadata Found;
  TRiffChunkWalker Walker(File, "WEBP");
  TChunk Chunk;
  while (Walker.Next(Chunk)) TakeChunk(File, Chunk, "EXIF", "ICCP", Found, AsIs);
  return Found;
}

// The first page's structure is read with TTiffReader like any Exif block.
TPictureMetadata ReadTiffMetadata(QIODevice& File) {
  TPictureMetadata Found;
  TTiffPageWalker Walker(File);
  TTiffPage Page;
  if (!Walker.Next(Page)) return Found;
  Found.Exif = WithExifHeader(Page.Structure);
  Found.Icc = TiffProfile(File, Page.Structure);
  return Found;
}

}  // namespace larkspan
