#include "imaging/JpegTranscode.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "imaging/ExifOrientation.h"
#include "imaging/JpegDecode.h"
#include "imaging/JpegGuard.h"
#include "imaging/JpegMemoryDestination.h"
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
  jvirt_barray_ptr* Coefficients;
};

struct TWriteJob {
  j_decompress_ptr In;
  jvirt_barray_ptr* Coefficients;
  TCompressHolder* Out;
};

struct TPruneJob {
  j_decompress_ptr In;
  jvirt_barray_ptr* Coefficients;
  int Component;
};

void ReadHeader(void* Context) {
  const TReadJob& Job = *static_cast<TReadJob*>(Context);
  jpeg_create_decompress(Job.Info);
  Job.Info->mem->max_memory_to_use = kMaxLibraryMemory;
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
  for (jpeg_saved_marker_ptr Marker = Job.In->marker_list; Marker != nullptr;
       Marker = Marker->next) {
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

// The scale LoadFittedBitmap decodes at: the box turned with a picture stored sideways.
void SelectUprightScale(TJpegDecoder& Decoder, TExifOrientation Orientation, int MaxWidth,
                        int MaxHeight) {
  if (SwapsSides(Orientation))
    Decoder.SelectScale(MaxHeight, MaxWidth);
  else
    Decoder.SelectScale(MaxWidth, MaxHeight);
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
  // DC scans alone has all its AC coefficients zero, as its streams keep them.
  bool Read(bool DcScansOnly = false) {
    TReadJob Job{&In_.Info, &Data_, nullptr};
    CheckedJpegStep(Errors_, ReadHeader, &Job);
    if (!In_.Info.progressive_mode) return false;
    CheckedJpegStep(Errors_, ReadCoefficients, &Job);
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
    TWriteJob Job{&In_.Info, Coefficients_, &Out};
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
  TDecompressObject In_;
  jvirt_barray_ptr* Coefficients_ = nullptr;
  TDcOnly Pruned_;
  QByteArray Last_;
};

// The segments of a JPEG stream, read to keep its DC scans and leave its AC scans out.
class TDcScanFilter {
 public:
  explicit TDcScanFilter(const QByteArray& Data) : Data_(Data) {}

  // The filtered stream, or empty when the stream is not a complete progressive one.
  QByteArray Run() {
    if (Byte(0) != 0xFF || Byte(1) != 0xD8) return {};
    Out_ = Data_.left(2);
    Position_ = 2;
    for (;;) {
      const int Marker = NextMarker();
      if (Marker < 0) return {};
      if (Marker == 0xD9) break;
      if (!Segment(Marker)) return {};
    }
    if (!Progressive_ || DcPrecision_.empty()) return {};
    for (const auto& [Component, Al] : DcPrecision_) {
      if (Al != 0) return {};  // the DC values lack their last refinement
    }
    return Out_ + QByteArray("\xFF\xD9", 2);
  }

 private:
  int Byte(qsizetype At) const {
    return At < Data_.size() ? static_cast<unsigned char>(Data_[At]) : -1;
  }
  int Length(qsizetype At) const {
    return Byte(At) < 0 || Byte(At + 1) < 0 ? -1 : Byte(At) * 256 + Byte(At + 1);
  }

  // The marker at the reading position, fill bytes skipped; -1 when there is none.
  int NextMarker() {
    if (Byte(Position_) != 0xFF) return -1;
    while (Byte(Position_) == 0xFF) ++Position_;
    const int Marker = Byte(Position_);
    ++Position_;
    return Marker;
  }

  // Copies or leaves out the segment of Marker, whose length field is at the reading position.
  bool Segment(int Marker) {
    const int Size = Length(Position_);
    if (Size < 2 || Position_ + Size > Data_.size()) return false;
    const qsizetype Start = Position_ - 2;
    Position_ += Size;
    if (Marker == 0xC2 || Marker == 0xCA) Progressive_ = true;
    if ((Marker >= 0xC0 && Marker <= 0xCF) && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC &&
        !Progressive_)
      return false;  // a sequential frame: nothing to leave out
    if (Marker != 0xDA) {
      Out_ += QByteArrayView(Data_).sliced(Start, Position_ - Start);
      return true;
    }
    return Scan(Start);
  }

  // A scan: its header, just read, and its entropy-coded data up to the next marker.
  bool Scan(qsizetype Start) {
    const qsizetype Header = Start + 4;
    const int Components = Byte(Header);
    const qsizetype Spectral = Header + 1 + 2 * qsizetype{Components};
    if (Components < 1 || Spectral + 2 >= Position_) return false;
    const int Ss = Byte(Spectral);
    const int Al = Byte(Spectral + 2) & 0x0F;
    const qsizetype End = EntropyEnd(Position_);
    if (End < 0) return false;
    Position_ = End;
    if (Ss != 0) return true;  // an AC scan
    for (int Index = 0; Index < Components; ++Index)
      DcPrecision_[Byte(Header + 1 + 2 * Index)] = Al;
    Out_ += QByteArrayView(Data_).sliced(Start, End - Start);
    return true;
  }

  // Where the entropy-coded data from At ends: at a marker other than a stuffed zero or a
  // restart marker; -1 when the stream ends first.
  qsizetype EntropyEnd(qsizetype At) const {
    const char* Begin = Data_.constData();
    while (At + 1 < Data_.size()) {
      // Most of a large file is entropy-coded data: jump from one 0xFF byte to the next.
      const void* Found = std::memchr(Begin + At, 0xFF, static_cast<size_t>(Data_.size() - 1 - At));
      if (Found == nullptr) return -1;
      At = static_cast<const char*>(Found) - Begin;
      const int Next = Byte(At + 1);
      if (Next != 0x00 && (Next < 0xD0 || Next > 0xD7) && Next != 0xFF) return At;
      ++At;
    }
    return -1;
  }

  const QByteArray& Data_;
  QByteArray Out_;
  qsizetype Position_ = 0;
  bool Progressive_ = false;
  std::map<int, int> DcPrecision_;  // by component id: the last DC scan's Al
};

}  // namespace

QByteArray DcScansForBox(const QByteArray& Data, const QSize& Box) {
  const TDcOnly DcOnly = DcOnlyComponents(Data, Box);
  if (!EveryComponent(DcOnly)) return {};
  const QByteArray DcScans = TDcScanFilter(Data).Run();
  if (DcScans.isEmpty()) return {};
  // Written again as a baseline stream: the decoder would smooth the DC values of a
  // progressive one whose AC scans are missing.
  TTranscoder Transcoder(DcScans);
  if (!Transcoder.Read(true)) return {};
  return Transcoder.Stream(DcOnly);
}

bool DcScansMayServe(const QByteArray& Data, const QSize& Box) {
  try {
    TJpegDecoder Decoder(Data);
    return Decoder.Header().progressive_mode && EveryComponent(DcOnlyComponents(Decoder, Box));
  } catch (const Error&) {
    return false;
  }
}

std::vector<QByteArray> TranscodeForBoxes(const QByteArray& Data, const std::vector<QSize>& Boxes) {
  TTranscoder Transcoder(Data);
  if (!Transcoder.Read()) return {};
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
