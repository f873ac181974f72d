#include "imaging/LocationBlocks.h"

#include <exiv2/exiv2.hpp>

#include <QRegularExpression>
#include <atomic>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>

#include "imaging/HeifPicture.h"
#include "imaging/LocationData.h"
#include "support/Error.h"

namespace larkspan {

namespace {

const char kUnreadable[] = "The metadata of the photo %s cannot be read.";
const char kUnsafe[] = "The location of the photo %s cannot be removed safely.";
const char kTooMuch[] =
    "The metadata of the photo %s cannot be read: it holds far more metadata than a camera "
    "writes.";

thread_local TMetadataWork* tWork = nullptr;
std::atomic<std::uint64_t> BlocksParsed{0};

// Warnings Exiv2 logged on this thread. Its log is one per process, so each thread keeps its
// own count, and a call looks only at what it caused itself.
thread_local int tWarnings = 0;

void CountWarning(int Level, const char*) {
  if (Level >= Exiv2::LogMsg::warn) ++tWarnings;
}

std::mutex XmpToolkitLock;

void LockXmpToolkit(void* Data, bool Lock) {
  auto* Mutex = static_cast<std::mutex*>(Data);
  if (Lock)
    Mutex->lock();
  else
    Mutex->unlock();
}

// Exiv2's process-wide state, set once before any thread uses it: its log goes to the warning
// count instead of stderr, and the XMP toolkit, which is not thread-safe by itself, is started
// with a lock that serialises its namespace registry.
void PrepareExiv2() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
    Exiv2::LogMsg::setHandler(CountWarning);
    Exiv2::XmpParser::initialize(LockXmpToolkit, &XmpToolkitLock);
  });
}

// Runs Step on Exiv2, raising Pattern for the photo when Exiv2 fails or warns: a warning means
// part of the metadata was skipped, and it might hold a location.
template <typename TStep>
auto WithExiv2(const char* Pattern, const QString& Photo, TStep Step) {
  PrepareExiv2();
  tWarnings = 0;
  try {
    auto Result = Step();
    if (tWarnings > 0) throw Error(FormatMessage(Pattern, {Photo}), Photo);
    return Result;
  } catch (const Exiv2::AnyError&) {
  } catch (const std::overflow_error&) {  // Exiv2's checked sizes and offsets
  } catch (const std::out_of_range&) {
  } catch (const std::length_error&) {
  }
  throw Error(FormatMessage(Pattern, {Photo}), Photo);
}

// The local names along a property's path, as Exiv2 gives it after the namespace prefix:
// "LocationShown[1]/Iptc4xmpExt:GPSLatitude", "Title?xml:lang".
bool PathNamesLocation(const std::string& Path) {
  for (const QByteArray& Step : QByteArray::fromStdString(Path).split('/')) {
    QByteArray Name = Step;
    const qsizetype Cut = Name.indexOf('[');
    if (Cut >= 0) Name.truncate(Cut);
    const qsizetype Qualifier = Name.indexOf('?');
    if (Qualifier >= 0) Name.truncate(Qualifier);
    Name = Name.mid(Name.lastIndexOf(':') + 1);
    if (IsLocationName(Name)) return true;
  }
  return false;
}

// The Exif GPS directory and the pointer to it, and any tag named as a coordinate.
bool IsExifLocation(const Exiv2::Exifdatum& Datum) {
  return Datum.groupName() == "GPSInfo" ||
         IsLocationName(QByteArray::fromStdString(Datum.tagName()));
}

bool IsXmpLocation(const Exiv2::Xmpdatum& Datum) {
  return PathNamesLocation(Datum.tagName());
}

template <typename Data, typename Test>
bool HasAny(const Data& Items, Test IsLocation) {
  for (const auto& Item : Items)
    if (IsLocation(Item)) return true;
  return false;
}

template <typename Data, typename Test>
void EraseAll(Data& Items, Test IsLocation) {
  for (auto It = Items.begin(); It != Items.end();)
    It = IsLocation(*It) ? Items.erase(It) : std::next(It);
}

// A maker note Exiv2 could parse is rewritten by it with its offsets mended (it records where
// the note was and its byte order beside its tags); one it could not stays a block of bytes
// whose inner offsets may point anywhere in the Exif data, and moving it would break them.
bool HasOpaqueMakerNote(const Exiv2::ExifData& Exif) {
  return Exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote")) != Exif.end() &&
         Exif.findKey(Exiv2::ExifKey("Exif.MakerNote.ByteOrder")) == Exif.end();
}

const Exiv2::byte* ExivBytes(const QByteArray& Data) {
  return reinterpret_cast<const Exiv2::byte*>(Data.constData());
}

Exiv2::ByteOrder DecodeExif(Exiv2::ExifData& Data, const QByteArray& Tiff) {
  return Exiv2::ExifParser::decode(Data, ExivBytes(Tiff), static_cast<uint32_t>(Tiff.size()));
}

// Exiv2's parse of a packet; false when the toolkit refuses it.
bool DecodeXmp(Exiv2::XmpData& Data, const QByteArray& Packet) {
  return Exiv2::XmpParser::decode(Data, Packet.toStdString()) == 0;
}

const char kHasExtendedXmp[] = "Xmp.xmpNote.HasExtendedXMP";

}  // namespace

bool IsLocationName(QByteArrayView LocalName) {
  const QByteArray Name = LocalName.toByteArray().toLower();
  // Exif's GPS tags, their XMP copies and the drone makers' (GpsLatitude) all begin so.
  if (Name.startsWith("gps")) return true;
  for (const char* Part : {"latitude", "longitude", "altitude"})
    if (Name.contains(Part)) return true;
  // Coordinates under other names, and IPTC's structures of where the photo was taken and
  // where what it shows is, which hold coordinates beside place names.
  for (const char* Whole : {"position", "geoposition", "coordinates", "geolocation",
                            "locationcreated", "locationshown"})
    if (Name == Whole) return true;
  return false;
}

bool TextNamesLocation(const QByteArray& Text) {
  // Element and attribute names, prefix:local; the prefix of a namespace declaration (xmlns:x)
  // is no property. One expression a thread: workers read packets at once.
  thread_local const QRegularExpression Names(
      QStringLiteral("[<\\s/]([A-Za-z_][\\w.-]*):([A-Za-z_][\\w.-]*)"));
  const QString Packet = QString::fromUtf8(Text);
  for (auto It = Names.globalMatch(Packet); It.hasNext();) {
    const QRegularExpressionMatch Match = It.next();
    if (Match.capturedView(1) == u"xmlns") continue;
    if (IsLocationName(Match.capturedView(2).toUtf8())) return true;
  }
  return false;
}

TTooMuchMetadata::TTooMuchMetadata(const QString& Photo)
    : Error(FormatMessage(kTooMuch, {Photo}), Photo) {}

TMetadataWork::TMetadataWork() : Outer_(tWork) {
  tWork = this;
}

TMetadataWork::~TMetadataWork() {
  tWork = Outer_;
}

void TMetadataWork::Charge(qint64 Bytes, const QString& Photo) {
  ++BlocksParsed;
  TMetadataWork* Work = tWork;
  if (Work == nullptr) return;
  ++Work->Blocks_;
  Work->Bytes_ += Bytes;
  if (Work->Blocks_ > kMaxMetadataBlocks || Work->Bytes_ > kMaxMetadataWorkBytes)
    throw TTooMuchMetadata(Photo);
}

std::uint64_t MetadataBlocksParsed() {
  return BlocksParsed.load();
}

TBlockEdit EditExifBlock(const QByteArray& Tiff, bool Edit, const QString& Photo) {
  TMetadataWork::Charge(Tiff.size(), Photo);
  Exiv2::ExifData Data;
  const Exiv2::ByteOrder Order =
      WithExiv2(kUnreadable, Photo, [&] { return DecodeExif(Data, Tiff); });
  TBlockEdit Result;
  Result.Found = HasAny(Data, IsExifLocation);
  if (!Result.Found || !Edit) return Result;
  if (HasOpaqueMakerNote(Data)) RaiseUnsafe(Photo);
  EraseAll(Data, IsExifLocation);
  Exiv2::Blob Blob;
  // Exiv2 edits a structure whose layout can stay in place (InPlace), and writes a new one
  // into Blob otherwise.
  QByteArray InPlace = Tiff;
  const Exiv2::WriteMethod Method = WithExiv2(kUnsafe, Photo, [&] {
    return Exiv2::ExifParser::encode(Blob, reinterpret_cast<Exiv2::byte*>(InPlace.data()),
                                     static_cast<uint32_t>(InPlace.size()), Order, Data);
  });
  Result.Changed = true;
  Result.Bytes = Method == Exiv2::wmNonIntrusive
                     ? InPlace
                     : QByteArray(reinterpret_cast<const char*>(Blob.data()),
                                  static_cast<qsizetype>(Blob.size()));
  // The edited block is read again: it must parse cleanly and hold no location.
  if (!Result.Bytes.isEmpty()) {
    Exiv2::ExifData Again;
    WithExiv2(kUnsafe, Photo, [&] { return DecodeExif(Again, Result.Bytes); });
    if (HasAny(Again, IsExifLocation)) RaiseUnsafe(Photo);
  }
  return Result;
}

TBlockEdit EditXmpPacket(const QByteArray& Packet, bool Edit, bool ClearExtended,
                         const QString& Photo) {
  TMetadataWork::Charge(Packet.size(), Photo);
  Exiv2::XmpData Data;
  TBlockEdit Result;
  bool Parsed = false;
  try {
    Parsed = WithExiv2(kUnreadable, Photo, [&] { return DecodeXmp(Data, Packet); });
  } catch (const Error&) {
  }
  if (!Parsed) {
    // Kept byte for byte when its own text names no coordinate: a camera's packet with a
    // duplicate property is still no location. One that names some counts as one, and cannot
    // be edited.
    Result.Found = TextNamesLocation(Packet);
    if (Edit && (Result.Found || ClearExtended)) RaiseUnreadable(Photo);
    return Result;
  }
  Result.Found = HasAny(Data, IsXmpLocation);
  // By its key's text: a packet need not register the namespace with Exiv2.
  const auto IsPointer = [](const Exiv2::Xmpdatum& Datum) {
    return Datum.key() == kHasExtendedXmp;
  };
  const bool Clear = ClearExtended && HasAny(Data, IsPointer);
  if (!Edit || (!Result.Found && !Clear)) return Result;
  EraseAll(Data, IsXmpLocation);
  if (Clear) EraseAll(Data, IsPointer);
  std::string Written;
  const int Failed = WithExiv2(kUnsafe, Photo, [&] {
    if (Data.empty()) return 0;
    return Exiv2::XmpParser::encode(
        Written, Data, Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting);
  });
  if (Failed != 0) RaiseUnsafe(Photo);
  Result.Changed = true;
  Result.Bytes = QByteArray::fromStdString(Written);
  if (!Result.Bytes.isEmpty()) {
    Exiv2::XmpData Again;
    if (!WithExiv2(kUnsafe, Photo, [&] { return DecodeXmp(Again, Result.Bytes); }) ||
        HasAny(Again, IsXmpLocation))
      RaiseUnsafe(Photo);
  }
  return Result;
}

bool HeifCarriesLocation(QIODevice& File, const QString& Photo) {
  THeifMetadata Metadata;
  try {
    Metadata = ReadHeifMetadata(File, Photo);
  } catch (const Error&) {
    RaiseUnreadable(Photo);
  }
  for (const QByteArray& Exif : Metadata.Exif)
    if (!Exif.isEmpty() && EditExifBlock(Exif, false, Photo).Found) return true;
  for (const QByteArray& Xmp : Metadata.Xmp)
    if (EditXmpPacket(Xmp, false, false, Photo).Found) return true;
  return false;
}

void RaiseUnreadable(const QString& Photo) {
  throw Error(FormatMessage(kUnreadable, {Photo}), Photo);
}

void RaiseUnsafe(const QString& Photo) {
  throw Error(FormatMessage(kUnsafe, {Photo}), Photo);
}

}  // namespace larkspan
