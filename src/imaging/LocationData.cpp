#include "imaging/LocationData.h"

#include <QBuffer>
#include <QtEndian>
#include <algorithm>
#include <map>
#include <vector>

#include "imaging/LocationBlocks.h"
#include "imaging/base/TiffReader.h"
#include "imaging/container/Chunks.h"
#include "imaging/container/ContainerRead.h"
#include "imaging/container/Inflate.h"
#include "imaging/jpeg/JpegScans.h"
#include "support/Error.h"
#include "support/StopToken.h"

// Only the metadata blocks are read whole, each bounded by kMaxMetadataBytes; the rest of the
// file (the image data, a motion photo's video) goes from the source to the copy a block at a
// time, so that a copy of any size takes the same memory. A removal is a list of splices: the
// byte ranges of the blocks that change and what replaces each.

namespace larkspan {

namespace {

struct TSplice {
  qint64 Start = 0;
  qint64 End = 0;
  QByteArray Bytes;
};

struct TPlan {
  bool Found = false;
  std::vector<TSplice> Splices;
};

QByteArray ReadBlockAt(QIODevice& File, qint64 Offset, qint64 Count, const QString& Photo) {
  QByteArray Data;
  if (!ReadAt(File, Offset, Count, Data)) RaiseUnreadable(Photo);
  return Data;
}

const QByteArray kExifSignature(reinterpret_cast<const char*>(kExifHeader), kExifHeaderSize);

// Exif blocks outside JPEG are a bare TIFF structure, though some writers keep JPEG's header:
// the header, if any, stays as it was.
TBlockEdit EditExifPayload(const QByteArray& Payload, bool Edit, const QString& Photo) {
  const bool Headed = Payload.startsWith(kExifSignature);
  TBlockEdit Result = EditExifBlock(Headed ? Payload.mid(kExifHeaderSize) : Payload, Edit, Photo);
  if (Result.Changed && Headed && !Result.Bytes.isEmpty()) Result.Bytes.prepend(kExifSignature);
  return Result;
}

// ---- JPEG: APP1 segments before the first scan ----

constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;
constexpr int kApp13 = 0xED;
const QByteArray kMpfSignature("MPF", 4);
constexpr qsizetype kMpfSize = 4;
constexpr std::uint16_t kMpEntryTag = 0xB002;
constexpr std::uint32_t kMpEntrySize = 16;
constexpr qint64 kJpegHeadBlock = 256 * 1024;
constexpr qsizetype kMaxSegmentPayload = 0xFFFF - 2;
const QByteArray kXmpSignature("http://ns.adobe.com/xap/1.0/", 29);
const QByteArray kExtensionSignature("http://ns.adobe.com/xmp/extension/", 35);
constexpr qsizetype kGuidBytes = 32;

// The segments up to the first scan (or the end marker), read from the head of the file, which
// grows a block at a time until they are whole.
std::vector<TJpegSegment> JpegHeaderSegments(QIODevice& File, qint64 Base, QByteArray& Head,
                                             const QString& Photo) {
  for (;;) {
    RaiseIfStopRequested();
    QByteArray More;
    if (!File.seek(Base + Head.size())) RaiseUnreadable(Photo);
    More = File.read(std::min(kJpegHeadBlock, kMaxMetadataBytes - Head.size()));
    Head += More;
    TJpegSegmentReader Reader(Head, true);
    std::vector<TJpegSegment> Segments;
    TJpegSegment Segment;
    while (Reader.Next(Segment)) Segments.push_back(Segment);
    // Bytes between segments could hide a block from one reader and show it to another.
    for (const TJpegSegment& Found : Segments)
      if (Found.Skipped != 0) RaiseUnreadable(Photo);
    if (!Reader.Broken() && !Segments.empty() &&
        (Segments.back().Marker == kStartOfScan || Segments.back().Marker == kEndOfImage))
      return Segments;
    if (!Reader.Started() || More.isEmpty() || Head.size() >= kMaxMetadataBytes)
      RaiseUnreadable(Photo);
  }
}

QByteArray JpegSegment(int Marker, const QByteArray& Payload, const QString& Photo) {
  if (Payload.size() > kMaxSegmentPayload) RaiseUnsafe(Photo);
  QByteArray Segment(4, '\0');
  Segment[0] = '\xFF';
  Segment[1] = static_cast<char>(Marker);
  qToBigEndian<quint16>(static_cast<quint16>(Payload.size() + 2), Segment.data() + 2);
  return Segment + Payload;
}

// The extended XMP of one GUID: its parts put together at their offsets.
struct TExtendedXmp {
  QByteArray Text;
  std::vector<size_t> Segments;
};

// Each part: the signature, the GUID, the full packet's size and the part's offset in it. The
// packets together may take kMaxMetadataBytes (Held counts them).
void AddExtendedPart(std::map<QByteArray, TExtendedXmp>& Extended, const QByteArray& Payload,
                     size_t Index, qint64& Held, const QString& Photo) {
  const qsizetype GuidAt = kExtensionSignature.size();
  const qsizetype PartAt = GuidAt + kGuidBytes + 8;
  if (Payload.size() < PartAt) RaiseUnreadable(Photo);
  const QByteArray Guid = Payload.mid(GuidAt, kGuidBytes);
  const qint64 Full = qFromBigEndian<quint32>(Payload.constData() + GuidAt + kGuidBytes);
  const qint64 Offset = qFromBigEndian<quint32>(Payload.constData() + GuidAt + kGuidBytes + 4);
  const QByteArray Part = Payload.mid(PartAt);
  if (Offset + Part.size() > Full) RaiseUnreadable(Photo);
  TExtendedXmp& Packet = Extended[Guid];
  if (Packet.Text.isEmpty()) {
    Held += Full;
    if (Held > kMaxMetadataBytes) RaiseUnreadable(Photo);
    Packet.Text = QByteArray(Full, ' ');
  }
  if (Packet.Text.size() != Full) RaiseUnreadable(Photo);
  Packet.Text.replace(Offset, Part.size(), Part);
  Packet.Segments.push_back(Index);
}

// ---- Photoshop image resources (JPEG APP13): their XMP and Exif copies ----

const QByteArray kPhotoshopSignature("Photoshop 3.0", 14);
constexpr quint16 kIrbExif1 = 0x0422;
constexpr quint16 kIrbExif3 = 0x0423;
constexpr quint16 kIrbXmp = 0x0424;
constexpr qsizetype kIrbTypeSize = 4;

// The resources, each "8BIM" (or another four-letter type), its id, a Pascal name padded to an
// even length, the data's size and the data, padded to an even length. Resources of other ids
// (IPTC with its place names among them) stay byte for byte; an edited XMP or Exif copy is
// written back in its place.
TBlockEdit EditPhotoshopResources(const QByteArray& Resources, bool Edit, const QString& Photo) {
  TBlockEdit Result;
  QByteArray Written;
  qsizetype At = 0;
  while (At < Resources.size()) {
    // Some writers pad the block with zeros after its last resource.
    if (Resources[At] == '\0') {
      if (Resources.mid(At).count('\0') != Resources.size() - At) RaiseUnreadable(Photo);
      Written += Resources.mid(At);
      break;
    }
    const qsizetype NameAt = At + kIrbTypeSize + 2;
    if (NameAt >= Resources.size()) RaiseUnreadable(Photo);
    const qsizetype NameSize = (1 + static_cast<uchar>(Resources[NameAt]) + 1) & ~qsizetype{1};
    const qsizetype SizeAt = NameAt + NameSize;
    if (SizeAt + 4 > Resources.size()) RaiseUnreadable(Photo);
    const qsizetype Size = qFromBigEndian<quint32>(Resources.constData() + SizeAt);
    const qsizetype DataAt = SizeAt + 4;
    if (Size > Resources.size() - DataAt) RaiseUnreadable(Photo);
    const qsizetype End = std::min(Resources.size(), DataAt + ((Size + 1) & ~qsizetype{1}));
    const quint16 Id = qFromBigEndian<quint16>(Resources.constData() + At + kIrbTypeSize);
    const QByteArray Data = Resources.mid(DataAt, Size);
    TBlockEdit Block;
    if (Id == kIrbXmp)
      Block = EditXmpPacket(Data, Edit, false, Photo);
    else if (Id == kIrbExif1 || Id == kIrbExif3)
      Block = EditExifPayload(Data, Edit, Photo);
    Result.Found = Result.Found || Block.Found;
    if (!Block.Changed) {
      Written += Resources.mid(At, End - At);
    } else if (!Block.Bytes.isEmpty()) {
      Result.Changed = true;
      QByteArray Resource = Resources.mid(At, SizeAt - At) + QByteArray(4, '\0') + Block.Bytes;
      qToBigEndian<quint32>(static_cast<quint32>(Block.Bytes.size()),
                            Resource.data() + (SizeAt - At));
      if (Block.Bytes.size() % 2 != 0) Resource += '\0';
      Written += Resource;
    } else {
      Result.Changed = true;
    }
    At = End;
  }
  if (Result.Changed) Result.Bytes = Written;
  return Result;
}

// Where the images a multi-picture (MPF) segment lists after the first one begin in the file:
// phones store previews, depth and gain maps so, each a JPEG with metadata of its own. Each
// start once, in file order: entries naming one image again are no more images. A list
// longer than kMaxEmbeddedImages is no camera's, and gives -1.
constexpr std::uint32_t kMaxEmbeddedImages = 64;
std::vector<qint64> EmbeddedImages(const QByteArray& Payload, qint64 TiffAt) {
  const auto* Tiff = reinterpret_cast<const unsigned char*>(Payload.constData()) + kMpfSize;
  TTiffReader Reader(Tiff, static_cast<std::size_t>(Payload.size() - kMpfSize));
  std::uint32_t Directory = 0;
  TTiffEntry Entries;
  std::vector<qint64> Starts;
  if (!Reader.ReadByteOrder() || !Reader.Read32(4, Directory) ||
      !Reader.FindEntry(Directory, kMpEntryTag, Entries))
    return Starts;
  std::uint32_t At = 0;
  if (!Reader.Read32(Entries.ValueOffset, At)) return Starts;
  const std::uint32_t Count = Entries.Items / kMpEntrySize;
  if (Count > kMaxEmbeddedImages) return {-1};
  for (std::uint32_t Entry = 1; Entry < Count; ++Entry) {
    std::uint32_t Offset = 0;
    if (!Reader.Read32(std::uint64_t{At} + Entry * kMpEntrySize + 8, Offset)) break;
    if (Offset != 0) Starts.push_back(TiffAt + Offset);
  }
  std::sort(Starts.begin(), Starts.end());
  Starts.erase(std::unique(Starts.begin(), Starts.end()), Starts.end());
  return Starts;
}

TPlan PlanJpegAt(QIODevice& File, qint64 Base, bool Edit, bool Embedded, const QString& Photo);

// The images a multi-picture segment lists: one with a location cannot be edited without
// moving the images after it, and is refused.
void PlanEmbeddedImages(QIODevice& File, const std::vector<qint64>& Starts, bool Edit,
                        const QString& Photo, TPlan& Plan) {
  for (const qint64 Start : Starts) {
    RaiseIfStopRequested();
    if (Start < 0) RaiseUnreadable(Photo);
    if (!PlanJpegAt(File, Start, false, true, Photo).Found) continue;
    if (Edit) RaiseUnsafe(Photo);
    Plan.Found = true;
  }
}

TPlan PlanJpegAt(QIODevice& File, qint64 Base, bool Edit, bool Embedded, const QString& Photo) {
  QByteArray Head;
  std::vector<TJpegSegment> Segments = JpegHeaderSegments(File, Base, Head, Photo);
  for (TJpegSegment& Segment : Segments) {
    Segment.Start += Base;
    Segment.End += Base;
  }
  const auto Payload = [&](const TJpegSegment& Segment) {
    return Head.mid(Segment.Start - Base + 4, Segment.End - Segment.Start - 4);
  };
  TPlan Plan;
  // Extended XMP holding coordinates goes whole, and the main packet no longer points to it.
  std::map<QByteArray, TExtendedXmp> Extended;
  qint64 Held = 0;
  for (size_t I = 0; I < Segments.size(); ++I)
    if (Segments[I].Marker == kApp1 && Payload(Segments[I]).startsWith(kExtensionSignature))
      AddExtendedPart(Extended, Payload(Segments[I]), I, Held, Photo);
  if (!Embedded)
    for (const TJpegSegment& Segment : Segments)
      if (Segment.Marker == kApp2 && Payload(Segment).startsWith(kMpfSignature))
        PlanEmbeddedImages(File, EmbeddedImages(Payload(Segment), Segment.Start + 4 + kMpfSize),
                           Edit, Photo, Plan);
  bool DropExtended = false;
  for (const auto& [Guid, Packet] : Extended) {
    if (!TextNamesLocation(Packet.Text)) continue;
    Plan.Found = DropExtended = true;
    for (const size_t I : Packet.Segments)
      Plan.Splices.push_back({Segments[I].Start, Segments[I].End, {}});
  }
  for (const TJpegSegment& Segment : Segments) {
    if (Segment.Marker != kApp1) continue;
    const QByteArray Data = Payload(Segment);
    TBlockEdit Block;
    QByteArray Signature;
    if (Data.startsWith(kExifSignature)) {
      Signature = kExifSignature;
      Block = EditExifBlock(Data.mid(kExifSignature.size()), Edit, Photo);
    } else if (Data.startsWith(kXmpSignature)) {
      Signature = kXmpSignature;
      Block = EditXmpPacket(Data.mid(kXmpSignature.size()), Edit, DropExtended, Photo);
    } else {
      continue;
    }
    Plan.Found = Plan.Found || Block.Found;
    if (!Block.Changed) continue;
    Plan.Splices.push_back({Segment.Start, Segment.End,
                            Block.Bytes.isEmpty()
                                ? QByteArray()
                                : JpegSegment(kApp1, Signature + Block.Bytes, Photo)});
  }
  for (const TJpegSegment& Segment : Segments) {
    const QByteArray Data = Payload(Segment);
    if (Segment.Marker != kApp13 || !Data.startsWith(kPhotoshopSignature)) continue;
    const TBlockEdit Block =
        EditPhotoshopResources(Data.mid(kPhotoshopSignature.size()), Edit, Photo);
    Plan.Found = Plan.Found || Block.Found;
    if (!Block.Changed) continue;
    Plan.Splices.push_back({Segment.Start, Segment.End,
                            Block.Bytes.isEmpty()
                                ? QByteArray()
                                : JpegSegment(kApp13, kPhotoshopSignature + Block.Bytes, Photo)});
  }
  return Plan;
}

// ---- PNG: eXIf and the text chunks ----

// A PNG text chunk taken apart: what precedes the text (keyword and the iTXt fields) stays;
// the text is inflated (InflateText) only when it is read.
struct TPngText {
  QByteArray Keyword;
  QByteArray Prefix;  // everything before the text, as stored
  bool Compressed = false;
  QByteArray Text;
};

TPngText ReadPngText(const QByteArray& Type, const QByteArray& Data, const QString& Photo) {
  TPngText Chunk;
  const qsizetype KeywordEnd = Data.indexOf('\0');
  if (KeywordEnd < 0) RaiseUnreadable(Photo);
  Chunk.Keyword = Data.left(KeywordEnd);
  qsizetype TextAt = KeywordEnd + 1;
  if (Type == "zTXt") {
    Chunk.Compressed = true;
    ++TextAt;
  } else if (Type == "iTXt") {
    if (KeywordEnd + 3 > Data.size()) RaiseUnreadable(Photo);
    Chunk.Compressed = Data[KeywordEnd + 1] != 0;
    const qsizetype LanguageEnd = Data.indexOf('\0', KeywordEnd + 3);
    const qsizetype TranslatedEnd = LanguageEnd < 0 ? -1 : Data.indexOf('\0', LanguageEnd + 1);
    if (TranslatedEnd < 0) RaiseUnreadable(Photo);
    TextAt = TranslatedEnd + 1;
  }
  Chunk.Prefix = Data.left(TextAt);
  Chunk.Text = Data.mid(TextAt);
  return Chunk;
}

// The text of a compressed chunk inflated, at most kMaxMetadataBytes.
void InflateText(TPngText& Chunk, const QString& Photo) {
  if (!Chunk.Compressed || Chunk.Text.isEmpty()) return;
  Chunk.Text = Inflated(Chunk.Text);
  if (Chunk.Text.isEmpty()) RaiseUnreadable(Photo);
}

QByteArray PngTextData(const TPngText& Chunk) {
  return Chunk.Prefix + (Chunk.Compressed ? Deflated(Chunk.Text) : Chunk.Text);
}

// ImageMagick's "Raw profile type NAME" text: "\nNAME\n" with the byte count on a line of its
// own, then the bytes in hexadecimal, 36 to a line.
QByteArray RawProfileBytes(const QByteArray& Text, QByteArray& Name, const QString& Photo) {
  const QList<QByteArray> Lines = Text.trimmed().split('\n');
  if (Lines.size() < 2) RaiseUnreadable(Photo);
  Name = Lines[0].trimmed();
  bool Number = false;
  const qsizetype Count = Lines[1].trimmed().toLongLong(&Number);
  if (!Number || Count < 0 || Count > kMaxMetadataBytes) RaiseUnreadable(Photo);
  QByteArray Hex;
  for (qsizetype I = 2; I < Lines.size(); ++I) Hex += Lines[I].trimmed();
  const QByteArray Bytes = QByteArray::fromHex(Hex);
  if (Bytes.size() != Count) RaiseUnreadable(Photo);
  return Bytes;
}

QByteArray RawProfileText(const QByteArray& Name, const QByteArray& Bytes) {
  QByteArray Text = "\n" + Name + "\n" + QByteArray::number(Bytes.size()).rightJustified(8) + "\n";
  const QByteArray Hex = Bytes.toHex();
  constexpr qsizetype kLine = 72;
  for (qsizetype At = 0; At < Hex.size(); At += kLine) Text += Hex.mid(At, kLine) + "\n";
  return Text;
}

// The block inside a raw profile: Exif (with JPEG's header, as ImageMagick stores it), XMP or
// Photoshop's resources.
TBlockEdit EditRawProfile(const TPngText& Chunk, bool Edit, const QString& Photo) {
  QByteArray Name;
  const QByteArray Bytes = RawProfileBytes(Chunk.Text, Name, Photo);
  TBlockEdit Block;
  if (Bytes.startsWith(kExifSignature) || Name == "exif") {
    Block = EditExifPayload(Bytes, Edit, Photo);
  } else if (Name == "xmp" || Bytes.startsWith(kXmpSignature)) {
    const bool Signed = Bytes.startsWith(kXmpSignature);
    Block = EditXmpPacket(Signed ? Bytes.mid(kXmpSignature.size()) : Bytes, Edit, false, Photo);
    if (Block.Changed && Signed && !Block.Bytes.isEmpty()) Block.Bytes.prepend(kXmpSignature);
  } else if (Name == "8bim") {
    Block = EditPhotoshopResources(Bytes, Edit, Photo);
  }
  if (Block.Changed && !Block.Bytes.isEmpty()) Block.Bytes = RawProfileText(Name, Block.Bytes);
  return Block;
}

// One text chunk: an XMP packet, a raw profile, or a single tag ImageMagick wrote under its
// own name ("exif:GPSLatitude"), which goes whole when it names a coordinate.
TBlockEdit EditPngText(const QByteArray& Type, const QByteArray& Data, bool Edit,
                       const QString& Photo) {
  TPngText Chunk = ReadPngText(Type, Data, Photo);
  TBlockEdit Block;
  if (Chunk.Keyword == "XML:com.adobe.xmp") {
    InflateText(Chunk, Photo);
    Block = EditXmpPacket(Chunk.Text, Edit, false, Photo);
  } else if (Chunk.Keyword.startsWith("Raw profile type ")) {
    InflateText(Chunk, Photo);
    Block = EditRawProfile(Chunk, Edit, Photo);
  } else {
    Block.Found = IsLocationName(Chunk.Keyword.mid(Chunk.Keyword.lastIndexOf(':') + 1));
    Block.Changed = Block.Found && Edit;
    return Block;
  }
  if (Block.Changed && !Block.Bytes.isEmpty()) {
    Chunk.Text = Block.Bytes;
    Block.Bytes = PngChunkBytes(Type, PngTextData(Chunk));
  }
  return Block;
}

// Every chunk is walked, so that none is left unread.
TPlan PlanPng(QIODevice& File, bool Edit, const QString& Photo) {
  TPlan Plan;
  TPngChunkWalker Walker(File);
  TChunk Chunk;
  while (Walker.Next(Chunk)) {
    const bool Text = Chunk.Type == "tEXt" || Chunk.Type == "zTXt" || Chunk.Type == "iTXt";
    if (Chunk.Type != "eXIf" && !Text) continue;
    const QByteArray Data = ReadBlockAt(File, Chunk.DataAt, Chunk.Size, Photo);
    TBlockEdit Block =
        Text ? EditPngText(Chunk.Type, Data, Edit, Photo) : EditExifPayload(Data, Edit, Photo);
    if (!Text && Block.Changed && !Block.Bytes.isEmpty())
      Block.Bytes = PngChunkBytes(Chunk.Type, Block.Bytes);
    Plan.Found = Plan.Found || Block.Found;
    if (Block.Changed) Plan.Splices.push_back({Chunk.Start, Chunk.End, Block.Bytes});
  }
  return Plan;
}

// ---- WebP: the RIFF EXIF and XMP chunks ----

constexpr char kVp8xExifFlag = 0x08;
constexpr char kVp8xXmpFlag = 0x04;

TPlan PlanWebp(QIODevice& File, bool Edit, const QString& Photo) {
  TPlan Plan;
  TRiffChunkWalker Walker(File, "WEBP");
  if (!Walker.IsForm()) RaiseUnreadable(Photo);
  qint64 Grown = 0;
  qint64 Vp8xAt = -1;
  QByteArray Vp8x;
  char Dropped = 0;
  char Kept = 0;
  TChunk Chunk;
  while (Walker.Next(Chunk)) {
    if (Chunk.Type == "VP8X") {
      Vp8xAt = Chunk.DataAt;
      Vp8x = ReadBlockAt(File, Vp8xAt, 1, Photo);
    }
    const bool Exif = Chunk.Type == "EXIF";
    if (!Exif && Chunk.Type != "XMP ") continue;
    const QByteArray Data = ReadBlockAt(File, Chunk.DataAt, Chunk.Size, Photo);
    const TBlockEdit Block =
        Exif ? EditExifPayload(Data, Edit, Photo) : EditXmpPacket(Data, Edit, false, Photo);
    Plan.Found = Plan.Found || Block.Found;
    const char Flag = Exif ? kVp8xExifFlag : kVp8xXmpFlag;
    if (!Block.Changed || !Block.Bytes.isEmpty()) Kept |= Flag;
    if (!Block.Changed) continue;
    const QByteArray Bytes =
        Block.Bytes.isEmpty() ? QByteArray() : RiffChunkBytes(Chunk.Type, Block.Bytes);
    if (Block.Bytes.isEmpty()) Dropped |= Flag;
    Grown += Bytes.size() - (Chunk.End - Chunk.Start);
    Plan.Splices.push_back({Chunk.Start, Chunk.End, Bytes});
  }
  if (Plan.Splices.empty()) return Plan;
  // The container's size, and the flags of the blocks that went.
  QByteArray Size(4, '\0');
  qToLittleEndian<quint32>(static_cast<quint32>(Walker.End() - 8 + Grown), Size.data());
  Plan.Splices.push_back({4, 8, Size});
  const char Cleared = static_cast<char>(Dropped & ~Kept);
  if (Cleared != 0 && Vp8xAt >= 0)
    Plan.Splices.push_back(
        {Vp8xAt, Vp8xAt + 1, QByteArray(1, static_cast<char>(Vp8x[0] & ~Cleared))});
  return Plan;
}

// ---- Every kind ----

enum class TFileKind { fkJpeg, fkPng, fkWebp, fkHeif, fkBitmap, fkOther };

TFileKind FileKindOf(const QByteArray& First) {
  if (First.startsWith("\xFF\xD8")) return TFileKind::fkJpeg;
  if (First.startsWith(kPngSignature)) return TFileKind::fkPng;
  if (First.startsWith("RIFF") && First.mid(8, 4) == "WEBP") return TFileKind::fkWebp;
  if (First.mid(4, 4) == "ftyp") return TFileKind::fkHeif;
  if (First.startsWith("BM")) return TFileKind::fkBitmap;
  return TFileKind::fkOther;
}

// PlanFile within one file's bounds of metadata work.
TPlan PlanFileBounded(QIODevice& File, bool Edit, const QString& Photo);

// Every block the file holds read within its bounds of metadata work. Over them, the file is
// refused when its location is to be removed (TTooMuchMetadata), and otherwise counts as
// carrying one, so that a location is never left unseen.
TPlan PlanFile(QIODevice& File, bool Edit, const QString& Photo) {
  const TMetadataWork Work;
  try {
    return PlanFileBounded(File, Edit, Photo);
  } catch (const TTooMuchMetadata&) {
    if (Edit) throw;
  }
  TPlan Plan;
  Plan.Found = true;
  return Plan;
}

TPlan PlanKind(QIODevice& File, bool Edit, const QString& Photo) {
  QByteArray First;
  ReadAt(File, 0, kRiffHeaderSize, First);
  switch (FileKindOf(First)) {
    case TFileKind::fkJpeg:
      return PlanJpegAt(File, 0, Edit, false, Photo);
    case TFileKind::fkPng:
      return PlanPng(File, Edit, Photo);
    case TFileKind::fkWebp:
      return PlanWebp(File, Edit, Photo);
    case TFileKind::fkHeif: {
      // The metadata items are read by their extents: the picture data, however large, is not.
      TPlan Plan;
      Plan.Found = HeifCarriesLocation(File, Photo);
      if (Plan.Found && Edit) RaiseUnsafe(Photo);
      return Plan;
    }
    case TFileKind::fkBitmap:
      return {};
    case TFileKind::fkOther:
      break;
  }
  RaiseUnreadable(Photo);
}

TPlan PlanFileBounded(QIODevice& File, bool Edit, const QString& Photo) {
  try {
    return PlanKind(File, Edit, Photo);
  } catch (const TContainerRefused&) {
    // Not walked to its end, a file might hide its location past where the walk stopped.
    RaiseUnreadable(Photo);
  }
}

[[noreturn]] void RaiseReadError() {
  throw Error(QStringLiteral("Stream read error"));
}

// The source from its start to its end, the splices (in file order) put in place of the ranges
// they replace.
void CopySpliced(QIODevice& Source, const std::vector<TSplice>& Splices, const TWriteBytes& Write) {
  QByteArray Block(kCopyBlockBytes, Qt::Uninitialized);
  qint64 At = 0;
  const auto CopyUpTo = [&](qint64 End) {  // -1: to the end of the file
    while (End < 0 || At < End) {
      RaiseIfStopRequested();  // a copy ends between blocks
      const qint64 Want = End < 0 ? kCopyBlockBytes : std::min(kCopyBlockBytes, End - At);
      const qint64 Got = Source.read(Block.data(), Want);
      if (Got < 0 || (Got == 0 && End >= 0)) RaiseReadError();
      if (Got == 0) return;
      Write(Block.constData(), Got);
      At += Got;
    }
  };
  if (!Source.seek(0)) RaiseReadError();
  for (const TSplice& Splice : Splices) {
    CopyUpTo(Splice.Start);
    if (!Splice.Bytes.isEmpty()) Write(Splice.Bytes.constData(), Splice.Bytes.size());
    At = Splice.End;
    if (!Source.seek(At)) RaiseReadError();
  }
  CopyUpTo(-1);
}

// The source as the copy will be, the splices in place, read on demand: the edited file is
// looked at again before a byte of it is written.
class TSplicedView : public QIODevice {
 public:
  TSplicedView(QIODevice& Source, const std::vector<TSplice>& Splices) : Source_(Source) {
    qint64 At = 0;
    for (const TSplice& Splice : Splices) {
      AddPiece(At, Splice.Start - At, nullptr);
      AddPiece(0, Splice.Bytes.size(), &Splice.Bytes);
      At = Splice.End;
    }
    AddPiece(At, Source.size() - At, nullptr);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return false; }
  qint64 size() const override { return Size_; }

 protected:
  qint64 readData(char* Data, qint64 Most) override {
    qint64 Done = 0;
    for (const TPiece& Piece : Pieces_) {
      const qint64 At = pos() + Done;
      if (Done == Most || At < Piece.Out) break;
      if (At >= Piece.Out + Piece.Size) continue;
      const qint64 Count = std::min(Most - Done, Piece.Out + Piece.Size - At);
      const qint64 From = Piece.From + (At - Piece.Out);
      if (Piece.Bytes != nullptr) {
        std::copy_n(Piece.Bytes->constData() + From, Count, Data + Done);
      } else if (!Source_.seek(From) || Source_.read(Data + Done, Count) != Count) {
        return -1;
      }
      Done += Count;
    }
    return Done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  struct TPiece {
    qint64 Out = 0;   // where it lies in the copy
    qint64 From = 0;  // where it lies in the source, or in Bytes
    qint64 Size = 0;
    const QByteArray* Bytes = nullptr;
  };

  void AddPiece(qint64 From, qint64 Size, const QByteArray* Bytes) {
    if (Size <= 0) return;
    Pieces_.push_back({Size_, From, Size, Bytes});
    Size_ += Size;
  }

  QIODevice& Source_;
  std::vector<TPiece> Pieces_;
  qint64 Size_ = 0;
};

// What removing the location of Source will write, checked first: it must read cleanly and
// hold no location. The splices come back in file order.
TPlan PlanRemoval(QIODevice& Source, const QString& Photo) {
  TPlan Plan = PlanFile(Source, true, Photo);
  std::sort(Plan.Splices.begin(), Plan.Splices.end(),
            [](const TSplice& A, const TSplice& B) { return A.Start < B.Start; });
  if (Plan.Splices.empty()) return Plan;
  TSplicedView Copy(Source, Plan.Splices);
  bool StillThere = true;
  try {
    StillThere = PlanFile(Copy, false, Photo).Found;
  } catch (const Error&) {
  }
  if (StillThere) RaiseUnsafe(Photo);
  return Plan;
}

}  // namespace

bool CarriesLocation(const QByteArray& FileBytes, const QString& Photo) {
  QBuffer Buffer;
  Buffer.setData(FileBytes);
  Buffer.open(QIODevice::ReadOnly);
  return PlanFile(Buffer, false, Photo).Found;
}

bool CarriesLocation(QIODevice& Source, const QString& Photo) {
  return PlanFile(Source, false, Photo).Found;
}

QByteArray WithoutLocation(const QByteArray& FileBytes, const QString& Photo) {
  QBuffer Buffer;
  Buffer.setData(FileBytes);
  Buffer.open(QIODevice::ReadOnly);
  const TPlan Plan = PlanRemoval(Buffer, Photo);
  if (Plan.Splices.empty()) return FileBytes;
  QByteArray Result;
  CopySpliced(Buffer, Plan.Splices,
              [&Result](const char* Data, qint64 Size) { Result.append(Data, Size); });
  return Result;
}

bool CopyPhotoData(QIODevice& Source, const QString& Photo, bool StripLocation,
                   const TWriteBytes& Write) {
  TPlan Plan;
  if (StripLocation) {
    Plan = PlanRemoval(Source, Photo);
  } else {
    try {
      Plan.Found = PlanFile(Source, false, Photo).Found;
    } catch (const Error&) {
      // Copied all the same, as telling nothing.
    }
  }
  CopySpliced(Source, Plan.Splices, Write);
  return Plan.Found;
}

}  // namespace larkspan
