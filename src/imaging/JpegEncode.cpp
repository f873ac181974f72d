/*
 * Compresses a QImage, read as 24-bit BGR, into a progressive JPEG held in memory.
 * EncodeProgressiveJpeg owns the compressor, the output buffer and one row of RGB samples, and
 * runs SetUp, then Compress, through CheckedJpegStep with the same TEncodeJob. During Compress
 * libjpeg calls back into the destination functions to start, grow and measure the buffer. The
 * finished buffer passes to the returned stream without a copy.
 */
#include "imaging/JpegEncode.h"

#include <vector>

#include "imaging/JpegGuard.h"
#include "support/Error.h"

#include <jerror.h>

namespace larkspan {

namespace {

// A growing malloc'd buffer as libjpeg's destination; plain data, as the library keeps a
// pointer to it and a fatal error may jump out at any time.
struct TMemoryDestination {
  // Must stay the first member: libjpeg keeps only its address, which DestinationOf casts back to
  // the whole struct.
  jpeg_destination_mgr Pub;
  JOCTET* Data;
  std::size_t Capacity;
  std::size_t Size;
};

TMemoryDestination* DestinationOf(j_compress_ptr Info) {
  return reinterpret_cast<TMemoryDestination*>(Info->dest);
}

void StartDestination(j_compress_ptr Info) {
  TMemoryDestination* Dest = DestinationOf(Info);
  Dest->Pub.next_output_byte = Dest->Data;
  Dest->Pub.free_in_buffer = Dest->Capacity;
}

// Called when the whole buffer is full.
boolean GrowDestination(j_compress_ptr Info) {
  TMemoryDestination* Dest = DestinationOf(Info);
  const std::size_t Capacity = Dest->Capacity * 2;
  auto* Data = static_cast<JOCTET*>(std::realloc(Dest->Data, Capacity));
  // A failed realloc leaves the old block in Dest->Data, still freed by TOwnedDestination.
  if (Data == nullptr) ERREXIT1(Info, JERR_OUT_OF_MEMORY, 0);
  // Writing resumes where the old buffer ended: 16384 bytes grow to 32768, with 16384 free from
  // offset 16384.
  Dest->Pub.next_output_byte = Data + Dest->Capacity;
  Dest->Pub.free_in_buffer = Capacity - Dest->Capacity;
  Dest->Data = Data;
  Dest->Capacity = Capacity;
  return TRUE;
}

void EndDestination(j_compress_ptr Info) {
  TMemoryDestination* Dest = DestinationOf(Info);
  Dest->Size = Dest->Capacity - Dest->Pub.free_in_buffer;
}

struct TCompressInfo {
  jpeg_compress_struct Info{};
  TCompressInfo() = default;
  TCompressInfo(const TCompressInfo&) = delete;
  TCompressInfo& operator=(const TCompressInfo&) = delete;
  // Info starts zeroed, which jpeg_destroy_compress accepts, so leaving before
  // jpeg_create_compress has run is fine too.
  ~TCompressInfo() { jpeg_destroy_compress(&Info); }
};

struct TOwnedDestination {
  TMemoryDestination Dest{};
  TOwnedDestination() = default;
  TOwnedDestination(const TOwnedDestination&) = delete;
  TOwnedDestination& operator=(const TOwnedDestination&) = delete;
  ~TOwnedDestination() { std::free(Dest.Data); }
};

struct TEncodeJob {
  j_compress_ptr Info;
  TMemoryDestination* Dest;
  const uchar* Pixels;
  qsizetype Stride;
  int Width;
  int Height;
  int Quality;
  JSAMPLE* RgbRow;
};

void SetUp(void* Context) {
  const TEncodeJob& Job = *static_cast<TEncodeJob*>(Context);
  j_compress_ptr Info = Job.Info;
  // Clears the struct except for err, so err is set before this call and dest after it.
  jpeg_create_compress(Info);
  Job.Dest->Pub.init_destination = StartDestination;
  Job.Dest->Pub.empty_output_buffer = GrowDestination;
  Job.Dest->Pub.term_destination = EndDestination;
  Info->dest = &Job.Dest->Pub;
  Info->image_width = static_cast<JDIMENSION>(Job.Width);
  Info->image_height = static_cast<JDIMENSION>(Job.Height);
  Info->input_components = 3;
  Info->in_color_space = JCS_RGB;
  // Needs in_color_space already set, and would overwrite the quality and progression chosen below
  // if it came later.
  jpeg_set_defaults(Info);
  jpeg_set_quality(Info, Job.Quality, TRUE);
  jpeg_simple_progression(Info);
}

void BgrToRgb(const uchar* In, JSAMPLE* Out, int Width) {
  for (int i = 0; i < Width; ++i, In += 3, Out += 3) {
    Out[0] = In[2];
    Out[1] = In[1];
    Out[2] = In[0];
  }
}

void Compress(void* Context) {
  const TEncodeJob& Job = *static_cast<TEncodeJob*>(Context);
  j_compress_ptr Info = Job.Info;
  jpeg_start_compress(Info, TRUE);
  JSAMPROW Row = Job.RgbRow;
  while (Info->next_scanline < Info->image_height) {
    // Rows are Stride bytes apart, not 3 * Width: QImage pads them to 4 bytes, so 5 pixels take
    // 16. jpeg_write_scanlines advances next_scanline.
    BgrToRgb(Job.Pixels + Job.Stride * Info->next_scanline, Row, Job.Width);
    jpeg_write_scanlines(Info, &Row, 1);
  }
  jpeg_finish_compress(Info);
}

// Room for a typical stream at once; the buffer doubles when a file needs more.
std::size_t FirstCapacity(int Width, int Height) {
  // 1000 x 800 gives 416384 bytes; the constant keeps small pictures from starting with a tiny
  // buffer.
  return static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) / 2 + 16384;
}

}  // namespace

TJpegStream EncodeProgressiveJpeg(const QImage& Bitmap, int Quality) {
  TCompressInfo Holder;
  TJpegErrorManager Errors;
  Holder.Info.err = InitJpegErrorManager(Errors);

  TOwnedDestination Owned;
  Owned.Dest.Capacity = FirstCapacity(Bitmap.width(), Bitmap.height());
  Owned.Dest.Data = static_cast<JOCTET*>(std::malloc(Owned.Dest.Capacity));
  if (Owned.Dest.Data == nullptr) throw Error(QStringLiteral("Out of memory"));

  std::vector<JSAMPLE> RgbRow(3 * static_cast<std::size_t>(Bitmap.width()));
  TEncodeJob Job{
      &Holder.Info,    &Owned.Dest, Bitmap.constBits(), Bitmap.bytesPerLine(), Bitmap.width(),
      Bitmap.height(), Quality,     RgbRow.data()};
  CheckedJpegStep(Errors, SetUp, &Job);
  CheckedJpegStep(Errors, Compress, &Job);

  TJpegStream Stream;
  Stream.Size = Owned.Dest.Size;
  Stream.Data.reset(Owned.Dest.Data);
  // Stream owns the buffer now; without this Owned would free it a second time.
  Owned.Dest.Data = nullptr;
  return Stream;
}

}  // namespace larkspan
