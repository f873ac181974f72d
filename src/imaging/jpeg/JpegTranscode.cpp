#include "imaging/jpeg/JpegTranscode.h"

#include <jerror.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <set>

#include "imaging/base/ExifOrientation.h"
#include "imaging/base/PictureLimits.h"
#include "imaging/jpeg/JpegDecode.h"
#include "imaging/jpeg/JpegGuard.h"
#include "imaging/jpeg/JpegMemoryDestination.h"
#include "imaging/jpeg/JpegObjects.h"
#include "imaging/jpeg/JpegSavedMarkers.h"
#include "imaging/jpeg/JpegScans.h"
#include "support/Error.h"

namespace larkspan {

namespace {

using TDcOnly = std::vector<bool>;  // by component

struct TCompressHolder {
  TMemoryDestination Dest;  // first, so that it outlives the compressor that points at it
  TCompressObject Compressor;

  explicit TCompressHolder(std::size_t Capacity) : Dest(Capacity) {}

  // The finished stream.
  QByteArray Take() {
    const TJpegStream Stream = Dest.Take();
    return QByteArray(reinterpret_cast<const char*>(Stream.Data.get()),
                      static_cast<qsizetype>(Stream.Size));
  }
};

// Plain data for the library steps, which a fatal error leaves by a jump.
struct TReadJob {
  j_decompress_ptr Info;
  const QByteArray* Data;
  TScanLimit* ScanLimit;
  jvirt_barray_ptr* Coefficients;
};

struct TWriteJob {
  j_decompress_ptr In;
  jvirt_barray_ptr* Coefficients;
  TCompressHolder* Out;
  int Markers;  // how many of the saved markers came before the first scan
};

struct TPruneJob {
  j_decompress_ptr In;
  jvirt_barray_ptr* Coefficients;
  int Component;
};

void ReadHeader(void* Context) {
  const TReadJob& Job = *static_cast<TReadJob*>(Context);
  jpeg_create_decompress(Job.Info);
  Job.Info->mem->max_memory_to_use = static_cast<long>(NarrowedLimit(kMaxLibraryMemory));
  Job.ScanLimit->Attach(Job.Info);
  jpeg_mem_src(Job.Info, reinterpret_cast<const unsigned char*>(Job.Data->constData()),
               static_cast<unsigned long>(Job.Data->size()));
  // Every marker travels into the streams, so they decode as the same kind of picture.
  jpeg_save_markers(Job.Info, JPEG_COM, 0xFFFF);
  for (int App = 0; App < 16; ++App) jpeg_save_markers(Job.Info, JPEG_APP0 + App, 0xFFFF);
  jpeg_read_header(Job.Info, TRUE);
}

void ReadCoefficients(void* Context) {
  TReadJob& Job = *static_cast<TReadJob*>(Context);
  Job.Coefficients = jpeg_read_coefficients(Job.Info);
}

void KeepOnlyDc(void* Context) {
  const TPruneJob& Job = *static_cast<TPruneJob*>(Context);
  j_decompress_ptr In = Job.In;
  const jpeg_component_info& Component = In->comp_info[Job.Component];
  for (JDIMENSION Row = 0; Row < Component.height_in_blocks; ++Row) {
    JBLOCKARRAY Blocks = (*In->mem->access_virt_barray)(
        reinterpret_cast<j_common_ptr>(In), Job.Coefficients[Job.Component], Row, 1, TRUE);
    for (JDIMENSION Column = 0; Column < Component.width_in_blocks; ++Column) {
      std::memset(&Blocks[0][Column][1], 0, (DCTSIZE2 - 1) * sizeof(JCOEF));
    }
  }
}

void WriteBaseline(void* Context) {
  const TWriteJob& Job = *static_cast<TWriteJob*>(Context);
  j_compress_ptr Out = &Job.Out->Compressor.Info;
  jpeg_create_compress(Out);
  Out->dest = Job.Out->Dest.Manager();
  jpeg_copy_critical_parameters(Job.In, Out);
  // The file's own markers say what kind of picture it is; the writer adds none of its own.
  Out->write_JFIF_header = FALSE;
  Out->write_Adobe_marker = FALSE;
  jpeg_write_coefficients(Out, Job.Coefficients);
  // Only the markers the decoder had read when it began the picture: one met between scans
  // (an Exif orientation, an Adobe colour transform) does not change how the file decodes,
  // but would change the stream's if written before its frame.
  int Left = Job.Markers;
  for (jpeg_saved_marker_ptr Marker = Job.In->marker_list; Marker != nullptr && Left > 0;
       Marker = Marker->next, --Left) {
    jpeg_write_marker(Out, Marker->marker, Marker->data, Marker->data_length);
  }
  jpeg_finish_compress(Out);
}

// The decoder smooths blocks whose coefficients were not refined to the last bit; a baseline
// stream has no such blocks, so it would decode differently. Only the first Coefficients
// count.
bool RefinementComplete(const jpeg_decompress_struct& Info, int Coefficients) {
  if (Info.coef_bits == nullptr) return false;
  for (int Component = 0; Component < Info.num_components; ++Component) {
    for (int Coefficient = 0; Coefficient < Coefficients; ++Coefficient) {
      if (Info.coef_bits[Component][Coefficient] != 0) return false;
    }
  }
  return true;
}

// The components that the box's decoding scale reduces to one pixel per block.
TDcOnly DcOnlyComponents(TJpegDecoder& Decoder, const QSize& Box) {
  SelectUprightScale(Decoder, JpegExifOrientation(Decoder.Header()), Box.width(), Box.height());
  const jpeg_decompress_struct& Header = Decoder.Header();
  TDcOnly DcOnly(static_cast<size_t>(Header.num_components));
  for (int Component = 0; Component < Header.num_components; ++Component) {
    DcOnly[static_cast<size_t>(Component)] = Header.comp_info[Component].DCT_scaled_size == 1;
  }
  return DcOnly;
}

TDcOnly DcOnlyComponents(const QByteArray& Data, const QSize& Box) {
  TJpegDecoder Decoder(Data);
  return DcOnlyComponents(Decoder, Box);
}

// Whether the box reads nothing but the DC coefficient of any block.
bool EveryComponent(const TDcOnly& DcOnly) {
  return std::find(DcOnly.begin(), DcOnly.end(), false) == DcOnly.end();
}

bool Includes(const TDcOnly& Larger, const TDcOnly& Smaller) {
  for (size_t Component = 0; Component < Smaller.size(); ++Component) {
    if (Smaller[Component] && !Larger[Component]) return false;
  }
  return true;
}

// Reads a progressive file's coefficients once and writes the streams; the coefficients are
// pruned step by step, so the boxes are served from the least pruned to the most.
class TTranscoder {
 public:
  explicit TTranscoder(const QByteArray& Data) : Data_(Data) {
    In_.Info.err = InitJpegErrorManager(Errors_);
  }

  // False when the file is not worth transcoding or would not decode the same. A stream of
  // DC scans alone has all its AC coefficients zero, as its streams keep them. A picture
  // beyond the limits is left to the loader, which refuses it, before any coefficient is read.
  bool Read(bool DcScansOnly = false) {
    TReadJob Job{&In_.Info, &Data_, &ScanLimit_, nullptr};
    // A side beyond the library's maximum stops the header; the loader refuses it too.
    if (!RunJpegStep(Errors_, ReadHeader, &Job)) {
      if (Errors_.Pub.msg_code == JERR_IMAGE_TOO_BIG) return false;
      RaiseFmt("JPEG error #%d", QString::number(Errors_.Pub.msg_code));
    }
    if (!In_.Info.progressive_mode) return false;
    if (!WithinPictureLimits(In_.Info.image_width, In_.Info.image_height)) return false;
    HeaderMarkers_ = 0;
    for (jpeg_saved_marker_ptr Marker = In_.Info.marker_list; Marker != nullptr;
         Marker = Marker->next)
      ++HeaderMarkers_;
    CheckedJpegStep(Errors_, ReadCoefficients, &Job);
    // A damaged file is decoded as it is, where the decoder tells the damage.
    if (Errors_.Damaged) return false;
    Coefficients_ = Job.Coefficients;
    Pruned_.assign(static_cast<size_t>(In_.Info.num_components), DcScansOnly);
    return RefinementComplete(In_.Info, DcScansOnly ? 1 : DCTSIZE2);
  }

  // The stream with DcOnly components pruned; they must include those pruned so far.
  QByteArray Stream(const TDcOnly& DcOnly) {
    if (DcOnly == Pruned_ && !Last_.isNull()) return Last_;
    for (size_t Component = 0; Component < DcOnly.size(); ++Component) {
      if (!DcOnly[Component] || Pruned_[Component]) continue;
      TPruneJob Job{&In_.Info, Coefficients_, static_cast<int>(Component)};
      CheckedJpegStep(Errors_, KeepOnlyDc, &Job);
    }
    Pruned_ = DcOnly;
    TCompressHolder Out(StreamCapacity());
    Out.Compressor.Info.err = &Errors_.Pub;
    TWriteJob Job{&In_.Info, Coefficients_, &Out, HeaderMarkers_};
    CheckedJpegStep(Errors_, WriteBaseline, &Job);
    Last_ = Out.Take();
    return Last_;
  }

  const TDcOnly& Pruned() const { return Pruned_; }

 private:
  // A baseline stream with the standard tables takes about a tenth more than the progressive
  // file; one with components pruned, much less.
  std::size_t StreamCapacity() const {
    return static_cast<std::size_t>(Data_.size() + Data_.size() / 4 + 65536);
  }

  const QByteArray Data_;
  TJpegErrorManager Errors_;
  TScanLimit ScanLimit_;
  TDecompressObject In_;
  jvirt_barray_ptr* Coefficients_ = nullptr;
  int HeaderMarkers_ = 0;
  TDcOnly Pruned_;
  QByteArray Last_;
};

// The coefficients whose precision decides whether libjpeg smooths a progressive file's
// blocks: it does so unless the last scan of every one of them, in every component, had Al 0.
constexpr int kSmoothedCoefficients = 10;

// A progressive stream's DC scans with its AC scans left out, when that provably decodes to
// the pixels of the whole file at a scale that reads the DC coefficient alone: every
// component's coefficients 0 to 9 were sent to the last bit, so the decoder does not smooth
// the whole file's blocks (it would smooth a stream of DC scans alone, so that one is
// written again as baseline).
class TDcScanFilter {
 public:
  explicit TDcScanFilter(const QByteArray& Data) : Data_(Data) {}

  // The filtered stream, or empty when the stream is not a complete progressive one, has too
  // many scans or an unsound scan script, or would be smoothed.
  QByteArray Run() {
    TJpegSegmentReader Reader(Data_);
    if (!Reader.Started()) return {};
    QByteArray Out = Data_.left(2);
    TJpegSegment Segment;
    int Scans = 0;
    while (Reader.Next(Segment)) {
      if (!Keep(Segment, Scans)) return {};
      if (Segment.Marker == kStartOfScan && Segment.Ss != 0) continue;  // an AC scan
      Out += QByteArrayView(Data_).sliced(Segment.Start, Segment.End - Segment.Start);
    }
    if (Reader.Broken() || Segment.Marker != kEndOfImage || !Progressive_) return {};
    return FullPrecision() ? Out : QByteArray();
  }

 private:
  // Takes note of a segment; false when the stream cannot be filtered.
  bool Keep(const TJpegSegment& Segment, int& Scans) {
    const int Marker = Segment.Marker;
    if (Marker == kProgressiveFrame || Marker == kProgressiveArithmeticFrame)
      return ReadFrame(Segment);
    if (IsJpegFrameMarker(Marker))
      return false;  // sequential, lossless or hierarchical: nothing to leave out
    if (Marker != kStartOfScan) return true;
    if (++Scans > kMaxJpegScans || !Progressive_) return false;
    for (const int Component : Segment.Components) {
      if (!Components_.contains(Component)) return false;
    }
    return Progression_.Add(Segment);
  }

  // The frame header's component ids.
  bool ReadFrame(const TJpegSegment& Segment) {
    if (Progressive_) return false;
    Progressive_ = true;
    const qsizetype Count = Segment.Start + 9;
    if (Count >= Segment.End) return false;
    const int Components = static_cast<unsigned char>(Data_[Count]);
    if (Count + 1 + 3 * qsizetype{Components} > Segment.End) return false;
    for (int Index = 0; Index < Components; ++Index)
      Components_.insert(static_cast<unsigned char>(Data_[Count + 1 + 3 * Index]));
    return Components > 0;
  }

  bool FullPrecision() const {
    return !Components_.empty() &&
           std::all_of(Components_.begin(), Components_.end(), [this](int Component) {
             return Progression_.Complete(Component, kSmoothedCoefficients);
           });
  }

  const QByteArray& Data_;
  bool Progressive_ = false;
  std::set<int> Components_;  // the frame's component ids
  TJpegProgression Progression_;
};

}  // namespace

bool DcScansMayServe(const QByteArray& Data, const QSize& Box) {
  try {
    TJpegDecoder Decoder(Data);  // refuses a picture beyond the limits
    return Decoder.Header().progressive_mode && EveryComponent(DcOnlyComponents(Decoder, Box));
  } catch (const Error&) {
    return false;
  }
}

QByteArray DcScansForBox(const QByteArray& Data, const QSize& Box) {
  if (!DcScansMayServe(Data, Box)) return {};
  const QByteArray DcScans = TDcScanFilter(Data).Run();
  if (DcScans.isEmpty()) return {};
  // Written again as a baseline stream: the decoder would smooth the DC values of a
  // progressive one whose AC scans are missing.
  TTranscoder Transcoder(DcScans);
  if (!Transcoder.Read(true)) return {};
  return Transcoder.Stream(DcOnlyComponents(Data, Box));
}

std::vector<QByteArray> TranscodeForBoxes(const QByteArray& Data, const std::vector<QSize>& Boxes) {
  TTranscoder Transcoder(Data);
  // Read first: a file of too many scans is refused, not passed over.
  if (!Transcoder.Read() || !HasSoundProgression(Data)) return {};
  std::vector<TDcOnly> DcOnly;
  for (const QSize& Box : Boxes) DcOnly.push_back(DcOnlyComponents(Data, Box));
  std::vector<size_t> Order(Boxes.size());
  std::iota(Order.begin(), Order.end(), size_t{0});
  std::stable_sort(Order.begin(), Order.end(), [&](size_t A, size_t B) {
    return std::count(DcOnly[A].begin(), DcOnly[A].end(), true) <
           std::count(DcOnly[B].begin(), DcOnly[B].end(), true);
  });
  std::vector<QByteArray> Streams(Boxes.size());
  for (const size_t Box : Order) {
    // Pruned coefficients cannot come back: a box that needs some of them is not served.
    if (!Includes(DcOnly[Box], Transcoder.Pruned())) return {};
    Streams[Box] = Transcoder.Stream(DcOnly[Box]);
  }
  return Streams;
}

}  // namespace larkspan
