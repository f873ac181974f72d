#include "imaging/LocationData.h"

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "imaging/HeifPicture.h"
#include "support/Error.h"

namespace larkspan {

namespace {

const char kUnreadable[] = "The metadata of the photo %s cannot be read.";
const char kUnsafe[] = "The location of the photo %s cannot be removed safely.";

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

[[noreturn]] void RaisePhoto(const char* Pattern, const QString& Photo) {
  throw Error(FormatMessage(Pattern, {Photo}), Photo);
}

bool IsEditable(int ImageType) {
  return ImageType == Exiv2::ImageType::jpeg || ImageType == Exiv2::ImageType::png ||
         ImageType == Exiv2::ImageType::webp;
}

bool StartsWith(const std::string& Key, const char* Prefix) {
  return Key.rfind(Prefix, 0) == 0;
}

// The Exif GPS directory and the pointer to it.
bool IsExifLocation(const Exiv2::Exifdatum& Datum) {
  return Datum.groupName() == "GPSInfo" || Datum.key() == "Exif.Image.GPSTag";
}

// The XMP copies of the GPS tags, and the IPTC structures that hold where the photo was taken
// and where what it shows is (they may hold coordinates too). Place names elsewhere (City,
// Country of IPTC and Photoshop) are captions the user wrote and stay.
bool IsXmpLocation(const Exiv2::Xmpdatum& Datum) {
  const std::string Key = Datum.key();
  return StartsWith(Key, "Xmp.exif.GPS") || StartsWith(Key, "Xmp.iptcExt.LocationCreated") ||
         StartsWith(Key, "Xmp.iptcExt.LocationShown");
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

bool HasLocation(Exiv2::Image& Image) {
  return HasAny(Image.exifData(), IsExifLocation) || HasAny(Image.xmpData(), IsXmpLocation);
}

// A maker note Exiv2 could parse is rewritten by it with its offsets mended (it records where
// the note was and its byte order beside its tags); one it could not stays a block of bytes
// whose inner offsets may point anywhere in the Exif data, and moving it would break them.
bool HasOpaqueMakerNote(const Exiv2::ExifData& Exif) {
  return Exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote")) != Exif.end() &&
         Exif.findKey(Exiv2::ExifKey("Exif.MakerNote.ByteOrder")) == Exif.end();
}

// The photo's metadata, read from its bytes in memory; nullptr for a Windows bitmap, which
// holds none. Exiv2 reads only what the bytes contain: they must outlive the image.
std::unique_ptr<Exiv2::Image> ReadMetadata(const QByteArray& FileBytes, const QString& Photo) {
  PrepareExiv2();
  tWarnings = 0;
  std::unique_ptr<Exiv2::Image> Image;
  try {
    Image.reset(
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(FileBytes.constData()),
                                  static_cast<long>(FileBytes.size()))
            .release());
    if (Image == nullptr) RaisePhoto(kUnreadable, Photo);
    if (Image->imageType() == Exiv2::ImageType::bmp) return nullptr;
    if (!IsEditable(Image->imageType())) RaisePhoto(kUnreadable, Photo);
    Image->readMetadata();
  } catch (const Exiv2::AnyError&) {
    RaisePhoto(kUnreadable, Photo);
  } catch (const std::overflow_error&) {  // Exiv2's checked sizes and offsets
    RaisePhoto(kUnreadable, Photo);
  } catch (const std::out_of_range&) {
    RaisePhoto(kUnreadable, Photo);
  }
  // A warning means part of the metadata was skipped: it might hold a location.
  if (tWarnings > 0) RaisePhoto(kUnreadable, Photo);
  return Image;
}

// HEIF and AVIF files begin with their "ftyp" box. Exiv2 cannot write them, so their metadata
// is only looked at: libheif, which reads their pictures, gives their blocks.
bool IsHeifContainer(const QByteArray& FileBytes) {
  return FileBytes.size() >= 12 && FileBytes.mid(4, 4) == "ftyp";
}

bool BlockHasLocation(const QByteArray& Exif) {
  Exiv2::ExifData Data;
  Exiv2::ExifParser::decode(Data, reinterpret_cast<const Exiv2::byte*>(Exif.constData()),
                            static_cast<uint32_t>(Exif.size()));
  return HasAny(Data, IsExifLocation);
}

bool PacketHasLocation(const QByteArray& Xmp) {
  Exiv2::XmpData Data;
  if (Exiv2::XmpParser::decode(Data, Xmp.toStdString()) != 0)
    throw Exiv2::Error(Exiv2::kerErrorMessage);
  return HasAny(Data, IsXmpLocation);
}

bool HeifHasLocation(const THeifMetadata& Metadata) {
  for (const QByteArray& Exif : Metadata.Exif)
    if (!Exif.isEmpty() && BlockHasLocation(Exif)) return true;
  for (const QByteArray& Xmp : Metadata.Xmp)
    if (PacketHasLocation(Xmp)) return true;
  return false;
}

bool HeifCarriesLocation(const QByteArray& FileBytes, const QString& Photo) {
  THeifMetadata Metadata;
  try {
    Metadata = ReadHeifMetadata(FileBytes, Photo);
  } catch (const Error&) {
    RaisePhoto(kUnreadable, Photo);
  }
  PrepareExiv2();
  tWarnings = 0;
  bool Found = false;
  try {
    Found = HeifHasLocation(Metadata);
  } catch (const Exiv2::AnyError&) {
    RaisePhoto(kUnreadable, Photo);
  } catch (const std::overflow_error&) {
    RaisePhoto(kUnreadable, Photo);
  } catch (const std::out_of_range&) {
    RaisePhoto(kUnreadable, Photo);
  }
  if (tWarnings > 0) RaisePhoto(kUnreadable, Photo);
  return Found;
}

QByteArray WrittenBytes(Exiv2::Image& Image) {
  Exiv2::BasicIo& Io = Image.io();
  if (Io.open() != 0) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed);
  const Exiv2::DataBuf Bytes = Io.read(static_cast<long>(Io.size()));
  Io.close();
  return QByteArray(reinterpret_cast<const char*>(Bytes.pData_), Bytes.size_);
}

}  // namespace

bool CarriesLocation(const QByteArray& FileBytes, const QString& Photo) {
  if (IsHeifContainer(FileBytes)) return HeifCarriesLocation(FileBytes, Photo);
  const std::unique_ptr<Exiv2::Image> Image = ReadMetadata(FileBytes, Photo);
  return Image != nullptr && HasLocation(*Image);
}

QByteArray WithoutLocation(const QByteArray& FileBytes, const QString& Photo) {
  if (IsHeifContainer(FileBytes)) {
    if (HeifCarriesLocation(FileBytes, Photo)) RaisePhoto(kUnsafe, Photo);
    return FileBytes;
  }
  const std::unique_ptr<Exiv2::Image> Image = ReadMetadata(FileBytes, Photo);
  if (Image == nullptr || !HasLocation(*Image)) return FileBytes;
  if (HasOpaqueMakerNote(Image->exifData())) RaisePhoto(kUnsafe, Photo);
  QByteArray Result;
  try {
    EraseAll(Image->exifData(), IsExifLocation);
    EraseAll(Image->xmpData(), IsXmpLocation);
    Image->writeMetadata();
    if (tWarnings > 0) RaisePhoto(kUnsafe, Photo);
    Result = WrittenBytes(*Image);
  } catch (const Exiv2::AnyError&) {
    RaisePhoto(kUnsafe, Photo);
  } catch (const std::overflow_error&) {
    RaisePhoto(kUnsafe, Photo);
  } catch (const std::out_of_range&) {
    RaisePhoto(kUnsafe, Photo);
  }
  // The edited file is read again: it must open cleanly and hold no location.
  bool StillThere = true;
  try {
    StillThere = CarriesLocation(Result, Photo);
  } catch (const Error&) {
  }
  if (StillThere) RaisePhoto(kUnsafe, Photo);
  return Result;
}

}  // namespace larkspan
