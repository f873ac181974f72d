#include "imaging/jpeg/JpegDecode.h"

#include <jerror.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/base/PictureLimits.h"
#include "imaging/colour/ColourProfile.h"
#include "imaging/jpeg/JpegSavedMarkers.h"
#include "imaging/jpeg/JpegScans.h"
#include "support/Error.h"

namespace larkspan {

namespace {

enum class TRowKind { Bgr, GreyIndex, Cmyk, AdobeCmyk };

// What the row reader needs; plain data, since a fatal error jumps over the reader's frame.
struct TRowJob {
  j_decompress_ptr Info;
  uchar* Pixels;
  qsizetype Stride;
  JSAMPLE* Scratch;
  TRowKind Kind;
  const TColourTransform* CmykToSrgb;  // null: the plain formula
};

struct TSource {
  j_decompress_ptr Info;
  const QByteArray* Data;
  TScanLimit* ScanLimit;
};

// The row holds one palette index per pixel at its start; walking backwards lets each index
// be read before its three bytes overwrite it.
void ExpandGreyRow(uchar* Row, int Width, const JSAMPLE* Levels) {
  for (int i = Width - 1; i >= 0; --i) {
    const uchar Level = Levels[Row[i]];
    uchar* Pixel = Row + 3 * i;
    Pixel[0] = Level;
    Pixel[1] = Level;
    Pixel[2] = Level;
  }
}

// Adobe writers store CMYK inverted, so the bytes already are the amounts of light left.
void CmykRowToBgr(const JSAMPLE* In, uchar* Out, int Width, bool Inverted) {
  const int Flip = Inverted ? 0 : 255;
  for (int i = 0; i < Width; ++i, In += 4, Out += 3) {
    const int K = In[3] ^ Flip;
    Out[0] = static_cast<uchar>(((In[2] ^ Flip) * K + 127) / 255);
    Out[1] = static_cast<uchar>(((In[1] ^ Flip) * K + 127) / 255);
    Out[2] = static_cast<uchar>(((In[0] ^ Flip) * K + 127) / 255);
  }
}

void FinishRow(const TRowJob& Job, const JSAMPLE* Decoded, uchar* Row) {
  const int Width = static_cast<int>(Job.Info->output_width);
  switch (Job.Kind) {
    case TRowKind::Bgr:
      break;
    case TRowKind::GreyIndex:
      ExpandGreyRow(Row, Width, Job.Info->colormap[0]);
      break;
    case TRowKind::Cmyk:
    case TRowKind::AdobeCmyk:
      if (Job.CmykToSrgb != nullptr)
        Job.CmykToSrgb->Apply(Decoded, 0, Row, 0, Width, 1);
      else
        CmykRowToBgr(Decoded, Row, Width, Job.Kind == TRowKind::AdobeCmyk);
      break;
  }
}

void ReadRows(void* Context) {
  const TRowJob& Job = *static_cast<TRowJob*>(Context);
  j_decompress_ptr Info = Job.Info;
  while (Info->output_scanline < Info->output_height) {
    uchar* Row = Job.Pixels + Job.Stride * Info->output_scanline;
    JSAMPROW Target = Job.Scratch != nullptr ? Job.Scratch : Row;
    if (jpeg_read_scanlines(Info, &Target, 1) != 1) {
      // A memory source never suspends; should it stop anyway, the rest stays black.
      const qsizetype Left = Info->output_height - Info->output_scanline;
      std::memset(Row, 0, static_cast<size_t>(Job.Stride * Left));
      return;
    }
    FinishRow(Job, Target, Row);
  }
}

void CreateAndReadHeader(void* Context) {
  const TSource& Source = *static_cast<TSource*>(Context);
  jpeg_create_decompress(Source.Info);
  Source.Info->mem->max_memory_to_use = static_cast<long>(NarrowedLimit(kMaxLibraryMemory));
  Source.ScanLimit->Attach(Source.Info);
  jpeg_mem_src(Source.Info, reinterpret_cast<const unsigned char*>(Source.Data->constData()),
               static_cast<unsigned long>(Source.Data->size()));
  jpeg_save_markers(Source.Info, JPEG_APP0 + 1, 0xFFFF);  // Exif, for the orientation
  jpeg_save_markers(Source.Info, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile's chunks
  jpeg_read_header(Source.Info, TRUE);
}

void CalcDimensions(void* Context) {
  jpeg_calc_output_dimensions(static_cast<j_decompress_ptr>(Context));
}

void StartDecompress(void* Context) {
  jpeg_start_decompress(static_cast<j_decompress_ptr>(Context));
}

bool IsGrey(const jpeg_decompress_struct& Info) {
  return Info.jpeg_color_space == JCS_GRAYSCALE;
}

bool IsCmyk(const jpeg_decompress_struct& Info) {
  return Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK;
}

TRowKind RowKind(const jpeg_decompress_struct& Info) {
  if (IsGrey(Info)) return TRowKind::GreyIndex;
  if (IsCmyk(Info)) return Info.saw_Adobe_marker ? TRowKind::AdobeCmyk : TRowKind::Cmyk;
  return TRowKind::Bgr;
}

}  // namespace

TJpegDecoder::TJpegDecoder(const QByteArray& Data, const QString& FileName)
    : Data_(Data), FileName_(FileName) {
  Info_.err = InitJpegErrorManager(Errors_);
  TSource Source{&Info_, &Data_, &ScanLimit_};
  Checked(CreateAndReadHeader, &Source);
  CheckPictureSize(FileName_, Info_.image_width, Info_.image_height);
  Colour_ = JpegColourSource(Info_);

  Info_.do_block_smoothing = TRUE;
  Info_.buffered_image = FALSE;
  if (IsGrey(Info_)) {
    Info_.quantize_colors = TRUE;
    Info_.desired_number_of_colors = 236;
  } else if (IsCmyk(Info_)) {
    Info_.out_color_space = JCS_CMYK;  // the library turns YCCK into CMYK
  } else {
    Info_.out_color_space = JCS_EXT_BGR;  // the bitmap's byte order, straight from the library
  }
  SelectQuality(false);
}

// A library step; a stream stopped for its scans is refused with the number it holds.
void TJpegDecoder::Checked(TJpegStep Step, void* Context) {
  if (RunJpegStep(Errors_, Step, Context)) return;
  if (Errors_.Stopped) RaiseDecodeStopped();
  if (Errors_.TooManyScans != 0)
    RaiseTooManyScans(FileName_, std::max(Errors_.TooManyScans, CountJpegScans(Data_)));
  // The library stops a side beyond its own maximum while reading the header, with the size
  // read: it is refused as any picture beyond the limits.
  if (Errors_.Pub.msg_code == JERR_IMAGE_TOO_BIG)
    CheckPictureSize(FileName_, Info_.image_width, Info_.image_height);
  RaiseFmt("JPEG error #%d", QString::number(Errors_.Pub.msg_code));
}

void TJpegDecoder::SelectQuality(bool Fast) {
  Info_.dct_method = Fast ? JDCT_IFAST : JDCT_ISLOW;
  Info_.dither_mode = Fast ? JDITHER_ORDERED : JDITHER_FS;
}

void TJpegDecoder::CalcOutputSize(int Denominator) {
  Info_.scale_num = 1;
  Info_.scale_denom = static_cast<unsigned int>(Denominator);
  Checked(CalcDimensions, &Info_);
}

TJpegScale TJpegDecoder::SelectScale(int MaxWidth, int MaxHeight) {
  int Denominator = 1;
  CalcOutputSize(Denominator);
  for (int Test = 1; Test <= 3; ++Test) {
    const bool TooLarge = static_cast<qint64>(Info_.output_width) > 2 * qint64{MaxWidth} ||
                          static_cast<qint64>(Info_.output_height) > 2 * qint64{MaxHeight};
    if (!TooLarge) break;
    Denominator *= 2;
    CalcOutputSize(Denominator);
  }
  return {Denominator, static_cast<int>(Info_.output_width), static_cast<int>(Info_.output_height)};
}

TJpegScale SelectUprightScale(TJpegDecoder& Decoder, TExifOrientation Orientation, int MaxWidth,
                              int MaxHeight) {
  if (SwapsSides(Orientation)) return Decoder.SelectScale(MaxHeight, MaxWidth);
  return Decoder.SelectScale(MaxWidth, MaxHeight);
}

QImage TJpegDecoder::Decode() {
  Checked(StartDecompress, &Info_);

  const int Width = static_cast<int>(Info_.output_width);
  QImage Image(Width, static_cast<int>(Info_.output_height), QImage::Format_BGR888);
  if (Image.isNull()) RaiseOutOfMemory();

  std::vector<JSAMPLE> Scratch(IsCmyk(Info_) ? 4 * static_cast<size_t>(Width) : 0);
  JSAMPLE* ScratchRow = Scratch.empty() ? nullptr : Scratch.data();
  const std::shared_ptr<const TColourTransform> CmykToSrgb =
      IsCmyk(Info_) ? TTransformCache::Shared().ToSrgb(Colour_.Icc, Colour_.Pixels) : nullptr;
  TRowJob Job{&Info_,     Image.bits(),   Image.bytesPerLine(),
              ScratchRow, RowKind(Info_), CmykToSrgb.get()};
  Checked(ReadRows, &Job);
  return Image;
}

bool TJpegDecoder::ProfileIgnored() const {
  return IsProfileIgnored(Colour_.Icc);
}

TColourSource TJpegDecoder::ColourSource() const {
  if (Colour_.Pixels != TSourcePixels::Bgr && Colour_.Pixels != TSourcePixels::Grey) return {};
  return Colour_;
}

}  // namespace larkspan
