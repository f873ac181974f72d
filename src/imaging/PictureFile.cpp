#include "imaging/PictureFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "imaging/BitmapData.h"
#include "imaging/HeifPicture.h"
#include "imaging/PluginPicture.h"
#include "imaging/ReaderWarnings.h"
#include "imaging/base/ExifOrientation.h"
#include "imaging/base/PictureLimits.h"
#include "imaging/jpeg/JpegExtent.h"
#include "imaging/jpeg/JpegGuard.h"
#include "imaging/jpeg/JpegObjects.h"
#include "imaging/jpeg/JpegSavedMarkers.h"
#include "support/Error.h"
#include "support/FileLib.h"
#include "support/StopToken.h"

// Photos are opened only as regular files: a pipe named x.jpg would block the run forever,
// and a link to /dev/zero would fill the memory.

namespace larkspan {

namespace {

constexpr qint64 kJpegReadBlock = qint64{1} << 20;

// Reads up to Count more bytes onto the end of Data; false at the end of the file.
bool ReadMore(QFile& File, const QString& FileName, QByteArray& Data, qint64 Count) {
  RaiseIfStopRequested();  // reads of a whole file go a block at a time: a stop ends them
  const qsizetype Had = Data.size();
  Data.resize(Had + Count);
  const qint64 Read = File.read(Data.data() + Had, Count);
  if (Read < 0) RaiseFmt("Cannot open file %s", FileName);
  Data.resize(Had + Read);
  return Read > 0;
}

qint64 JpegReadLimit(const TJpegExtent& Extent) {
  return kJpegHeadroomBytes +
         kMaxJpegBytesPerPixel * std::min(Extent.DeclaredPixels(), kMaxPicturePixels);
}

}  // namespace

QByteArray ReadWholeFile(const QString& FileName) {
  QFile File;
  OpenRegularFile(File, FileName);
  QByteArray Data = File.readAll();
  if (File.error() != QFileDevice::NoError) RaiseFmt("Cannot open file %s", FileName);
  return Data;
}

QByteArray ReadJpegContent(const QString& FileName) {
  QFile File;
  OpenRegularFile(File, FileName);
  QByteArray Data;
  TJpegExtent Extent;
  while (ReadMore(File, FileName, Data, kJpegReadBlock)) {
    if (Extent.Scan(Data) == TJpegExtent::jeEnd) {
      Data.truncate(Extent.End());
      break;
    }
    if (Data.size() >= JpegReadLimit(Extent)) break;
  }
  Data.squeeze();  // the last block's room
  return Data;
}

namespace {

// A JPEG's coefficients (a progressive one keeps them all), the decoded picture at the scale
// of a box it fills and the resampler's rows, for the thumbnail and the photo made side by
// side; and the content held while they are made, and the streams made of it.
constexpr qint64 kJpegBytesPerPixel = 6;
constexpr qint64 kJpegContentCopies = 3;
// The reader's 32-bit picture and its 24-bit copy, and the resampler's rows.
constexpr qint64 kBitmapBytesPerPixel = 8;

qint64 JpegLoadingMemory(QFile& File) {
  QByteArray Data;
  TJpegExtent Extent;
  // The frame header follows the Exif, colour profile and other segments, rarely far.
  constexpr qint64 kHeaderBlock = 64 * 1024;
  constexpr int kBlocksForHeader = 64;
  for (int Block = 0; Block < kBlocksForHeader && Extent.DeclaredPixels() == 0; ++Block) {
    if (!ReadMore(File, QString(), Data, kHeaderBlock) || Extent.Scan(Data) == TJpegExtent::jeEnd) {
      break;
    }
  }
  const qint64 Pixels = std::min(Extent.DeclaredPixels(), kMaxPicturePixels);
  const qint64 Content = std::min(File.size(), kJpegHeadroomBytes + kMaxJpegBytesPerPixel * Pixels);
  return Pixels == 0 ? 0 : kJpegBytesPerPixel * Pixels + kJpegContentCopies * Content;
}

// The decoder's planes beside its RGB output, which becomes our picture, and the resampler's
// rows; and the coded data read for the decode, at most the file.
constexpr qint64 kHeifBytesPerPixel = 8;

qint64 HeifLoadingMemory(QFile& File) {
  const qint64 Pixels = std::min(DecodedHeifPixels(File), kMaxHeifPixels);
  if (Pixels == 0) return 0;
  return kHeifBytesPerPixel * Pixels + File.size();
}

qint64 BitmapLoadingMemory(QFile& File) {
  const qint64 Pixels = DeclaredBitmapPixels(File.peek(kBitmapHeadersBytes));
  return kBitmapBytesPerPixel * std::min(Pixels, kMaxPicturePixels);
}

}  // namespace

qint64 EstimatedLoadingMemory(const QString& FileName) {
  try {
    QFile File;
    OpenRegularFile(File, FileName, false);  // on the run's thread: never waits
    const TPictureFormat& Format = PictureFormatOf(FileName);
    switch (Format.Reader) {
      case TPictureReader::prLibjpeg:
        return JpegLoadingMemory(File);
      case TPictureReader::prQtBitmap:
        return BitmapLoadingMemory(File);
      case TPictureReader::prLibheif:
        return HeifLoadingMemory(File);
      case TPictureReader::prQtPlugin:
        return PluginLoadingMemory(File, Format);
      case TPictureReader::prNone:
        break;
    }
    return 0;
  } catch (const Error&) {
    return 0;  // the photo's turn tells what is wrong with it
  }
}

namespace {

// A libjpeg source reading the open file a block at a time, so that reading the header reads
// only the segments in front of the first scan.
struct THeaderSource {
  jpeg_source_mgr Pub{};
  int Handle = -1;
  JOCTET Block[4096];
};

const JOCTET kFakeEnd[] = {0xFF, JPEG_EOI};

void InitHeaderSource(j_decompress_ptr) {}

boolean FillHeaderSource(j_decompress_ptr Info) {
  auto* Source = reinterpret_cast<THeaderSource*>(Info->src);
  ssize_t Count;
  do {
    Count = read(Source->Handle, Source->Block, sizeof Source->Block);
  } while (Count < 0 && errno == EINTR);
  if (Count <= 0) {  // the file ends early: the library then refuses the header
    Source->Pub.next_input_byte = kFakeEnd;
    Source->Pub.bytes_in_buffer = sizeof kFakeEnd;
  } else {
    Source->Pub.next_input_byte = Source->Block;
    Source->Pub.bytes_in_buffer = static_cast<size_t>(Count);
  }
  return TRUE;
}

// A segment the header reader does not keep is passed over without reading it.
void SkipHeaderSource(j_decompress_ptr Info, long Count) {
  auto* Source = reinterpret_cast<THeaderSource*>(Info->src);
  if (Count <= 0) return;
  if (static_cast<size_t>(Count) <= Source->Pub.bytes_in_buffer) {
    Source->Pub.next_input_byte += Count;
    Source->Pub.bytes_in_buffer -= static_cast<size_t>(Count);
    return;
  }
  const off_t Rest = static_cast<off_t>(Count) - static_cast<off_t>(Source->Pub.bytes_in_buffer);
  Source->Pub.bytes_in_buffer = 0;
  if (lseek(Source->Handle, Rest, SEEK_CUR) < 0) {
    Source->Pub.next_input_byte = kFakeEnd;
    Source->Pub.bytes_in_buffer = sizeof kFakeEnd;
  }
}

void TermHeaderSource(j_decompress_ptr) {}

struct THeaderJob {
  jpeg_decompress_struct* Info;
  THeaderSource* Source;
};

void ReadJpegHeader(void* Context) {
  const THeaderJob& Job = *static_cast<THeaderJob*>(Context);
  jpeg_create_decompress(Job.Info);
  Job.Info->mem->max_memory_to_use = kMaxLibraryMemory;
  Job.Source->Pub.init_source = InitHeaderSource;
  Job.Source->Pub.fill_input_buffer = FillHeaderSource;
  Job.Source->Pub.skip_input_data = SkipHeaderSource;
  Job.Source->Pub.resync_to_restart = jpeg_resync_to_restart;
  Job.Source->Pub.term_source = TermHeaderSource;
  Job.Info->src = &Job.Source->Pub;
  jpeg_save_markers(Job.Info, JPEG_APP0 + 1, 0xFFFF);  // Exif, for the orientation
  jpeg_read_header(Job.Info, TRUE);
}

// The JPEG's size as stored and as shown; false when the library refuses its header.
bool ReadJpegSizes(QFile& File, QSize& Stored, TShownSize& Upright) {
  TDecompressObject Decompress;
  TJpegErrorManager Errors;
  Decompress.Info.err = InitJpegErrorManager(Errors);
  const auto Source = std::make_unique<THeaderSource>();
  Source->Handle = File.handle();
  THeaderJob Job{&Decompress.Info, Source.get()};
  if (!RunJpegStep(Errors, ReadJpegHeader, &Job)) return false;
  Stored = QSize(static_cast<int>(Decompress.Info.image_width),
                 static_cast<int>(Decompress.Info.image_height));
  const TExifOrientation Orientation = JpegExifOrientation(Decompress.Info);
  Upright = {SwapsSides(Orientation) ? Stored.transposed() : Stored, Orientation != eoNormal};
  return true;
}

QSize BitmapSize(QFile& File) {
  QImageReader Reader(&File, "bmp");
  Reader.setAutoDetectImageFormat(false);
  const QSize Size = Reader.size();
  // A bitmap stored top down declares a negative height.
  if (Size.width() > 0 && Size.height() < -1) return {Size.width(), -Size.height()};
  return Size;
}

[[noreturn]] void RaiseForPhoto(const QString& Text, const QString& FileName) {
  throw Error(Text, FileName);
}

// Bytes after the end marker that writers pad files with.
constexpr qint64 kJpegTailBytes = 4096;

// Whether the JPEG file open in File reaches its end marker. Nearly every file ends with it,
// perhaps padded with zeros, and only its last bytes are read; the others (a motion photo's
// video after the picture, a file cut short) are scanned to the marker or to their end.
bool ReachesJpegEnd(QFile& File, const QString& FileName) {
  const qint64 Size = File.size();
  if (!File.seek(std::max<qint64>(Size - kJpegTailBytes, 0))) return false;
  const QByteArray Tail = File.read(kJpegTailBytes);
  qsizetype End = Tail.size();
  while (End > 0 && Tail[End - 1] == '\0') --End;
  if (End >= 2 && static_cast<uchar>(Tail[End - 2]) == 0xFF &&
      static_cast<uchar>(Tail[End - 1]) == JPEG_EOI)
    return true;
  if (!File.seek(0)) return false;
  QByteArray Data;
  TJpegExtent Extent;
  while (ReadMore(File, FileName, Data, kJpegReadBlock)) {
    if (Extent.Scan(Data) == TJpegExtent::jeEnd) return Extent.End() <= Data.size();
  }
  return false;
}

// True when another program holds a lease on the file (it is being written): an open that
// would wait for it fails at once.
bool HeldByAnotherProgram(const QString& FileName) {
  const int Handle =
      ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Handle >= 0) {
    ::close(Handle);
    return false;
  }
  return errno == EWOULDBLOCK;
}

// The header of a picture file, read without decoding: raises the reason it cannot be read.
// File is left open for the caller's further reading.
TPictureHeader ReadPictureHeader(const QString& FileName, QFile& File) {
  const TPictureFormat& Format = PictureFormatOf(FileName);
  TPictureHeader Header;
  Header.Kind = Format.Kind;
  const QFileInfo Info(FileName);
  if (!Info.exists()) RaiseForPhoto(QStringLiteral("The file does not exist"), FileName);
  if (!Info.isFile()) RaiseForPhoto(QStringLiteral("Not a regular file"), FileName);
  if (Format.Kind == TPictureKind::pkUnknown)
    RaiseForPhoto(
        FormatMessage("Unknown picture file extension (.%s)", {PictureExtension(FileName)}),
        FileName);
  if (!Format.Published())
    RaiseForPhoto(QStringLiteral("Icons and metafiles are not published"), FileName);
  try {
    OpenRegularFile(File, FileName, false);  // on the run's thread: never waits
  } catch (const Error&) {
    // A file being written by another program is waited for in the photo's turn.
    if (HeldByAnotherProgram(FileName)) return Header;
    throw;
  }
  QSize Stored;
  TShownSize Shown;
  switch (Format.Reader) {
    case TPictureReader::prLibjpeg:
      if (!ReadJpegSizes(File, Stored, Shown))
        RaiseForPhoto(QStringLiteral("Not a readable JPEG file"), FileName);
      break;
    case TPictureReader::prQtBitmap:
      Shown.Size = BitmapSize(File);
      if (Shown.Size.isEmpty())
        RaiseForPhoto(QStringLiteral("Bitmap image is not valid"), FileName);
      break;
    case TPictureReader::prLibheif:
      Shown = HeifHeaderSize(File, FileName);
      break;
    case TPictureReader::prQtPlugin:
      Shown = PluginHeaderSize(FileName, Format);
      break;
    case TPictureReader::prNone:
      break;
  }
  Header.Size = Shown.Size;
  Header.Transformed = Shown.Transformed;
  if (Header.Size.isEmpty())
    RaiseForPhoto(QStringLiteral("The picture's header cannot be read"), FileName);
  return Header;
}

// The pixels a picture of Format may have: its reader's limit.
qint64 MaxPixelsOf(const TPictureFormat& Format) {
  if (Format.Reader == TPictureReader::prQtBitmap) return kMaxBitmapPixels;
  if (Format.Reader == TPictureReader::prLibheif) return kMaxHeifPixels;
  return kMaxPicturePixels;
}

}  // namespace

QSize UprightPictureSize(const QString& FileName) {
  try {
    QFile File;
    return ReadPictureHeader(FileName, File).Size;
  } catch (const Error&) {
    return {};
  }
}

bool AsksTransform(const QString& FileName) {
  try {
    QFile File;
    return ReadPictureHeader(FileName, File).Transformed;
  } catch (const Error&) {
    return false;
  }
}

TPictureHeader CheckPictureHeader(const QString& FileName) {
  QFile File;
  TPictureHeader Header = ReadPictureHeader(FileName, File);
  if (!File.isOpen()) return Header;  // held by another program: read in its turn
  // Either way round: the limits bound the side and the area.
  CheckPictureSize(FileName, Header.Size.width(), Header.Size.height(),
                   MaxPixelsOf(PictureFormatOf(FileName)));
  if (Header.Kind == TPictureKind::pkJpeg) Header.LacksJpegEnd = !ReachesJpegEnd(File, FileName);
  return Header;
}

void CheckPictureReadable(const QString& FileName) {
  QFile File;
  OpenRegularFile(File, FileName);
}

QImage ReadWindowsBitmap(const QString& FileName) {
  QFile File;
  OpenRegularFile(File, FileName);
  // Only the bitmap reader: a file named .bmp holding another format is a damaged bitmap.
  QImageReader Reader(&File, "bmp");
  Reader.setAutoDetectImageFormat(false);
  // A forged size is refused before the pixels' memory is taken; anything within the limit
  // is read, beyond the reader's smaller default.
  CheckBitmapSize(FileName, File.peek(kBitmapSizeBytes));
  CheckBitmapData(File);
  InstallReaderWarningHandler();
  Reader.setAllocationLimit(BitmapReaderAllocationLimitMb());
  QImage Image = Reader.read();
  if (Image.isNull()) throw Error(QStringLiteral("Bitmap image is not valid"));
  QImage Bgr = Image.convertToFormat(QImage::Format_BGR888);
  if (Bgr.isNull()) RaiseOutOfMemory();
  return Bgr;
}

}  // namespace larkspan
