/*
 * Compresses a BGR bitmap in two library steps, SetUp and then Compress, run under the jump guard
 * so that a fatal error comes out as an Error. Both steps work from one TEncodeJob of plain
 * pointers and numbers, while EncodeProgressiveJpeg owns the compressor, the error manager, the
 * output block and the row buffer. Rows pass one at a time from the bitmap through RgbRow into the
 * library, which writes to the memory destination.
 */
#include "imaging/jpeg/JpegEncode.h"

#include <vector>

#include "imaging/jpeg/JpegGuard.h"
#include "imaging/jpeg/JpegMemoryDestination.h"
#include "imaging/jpeg/JpegObjects.h"

namespace larkspan {

namespace {

struct TEncodeJob {
  j_compress_ptr Info;
  jpeg_destination_mgr* Dest;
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
  jpeg_create_compress(Info);
  // Creating the compressor clears the structure except for err, so the destination can only be
  // set after it.
  Info->dest = Job.Dest;
  Info->image_width = static_cast<JDIMENSION>(Job.Width);
  Info->image_height = static_cast<JDIMENSION>(Job.Height);
  Info->input_components = 3;
  Info->in_color_space = JCS_RGB;
  jpeg_set_defaults(Info);
  jpeg_set_quality(Info, Job.Quality, TRUE);
  // Must follow jpeg_set_defaults, which sets up the components the script is built from and
  // clears any earlier script.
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
    BgrToRgb(Job.Pixels + Job.Stride * Info->next_scanline, Row, Job.Width);
    jpeg_write_scanlines(Info, &Row, 1);
  }
  jpeg_finish_compress(Info);
}

// Room for a typical stream at once; the buffer doubles when a file needs more.
std::size_t FirstCapacity(int Width, int Height) {
  // Half a byte a pixel plus a fixed part: 1000 x 800 gives 400000 + 16384 = 416384 bytes.
  return static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) / 2 + 16384;
}

}  // namespace

TJpegStream EncodeProgressiveJpeg(const QImage& Bitmap, int Quality) {
  TCompressObject Holder;
  TJpegErrorManager Errors;
  Holder.Info.err = InitJpegErrorManager(Errors);

  TMemoryDestination Destination(FirstCapacity(Bitmap.width(), Bitmap.height()));

  // Held here and not in Compress, where a fatal error's jump would skip the vector's destructor.
  std::vector<JSAMPLE> RgbRow(3 * static_cast<std::size_t>(Bitmap.width()));
  TEncodeJob Job{&Holder.Info,
                 Destination.Manager(),
                 Bitmap.constBits(),
                 Bitmap.bytesPerLine(),
                 Bitmap.width(),
                 Bitmap.height(),
                 Quality,
                 RgbRow.data()};
  CheckedJpegStep(Errors, SetUp, &Job);
  CheckedJpegStep(Errors, Compress, &Job);

  return Destination.Take();
}

}  // namespace larkspan
