#include "imaging/jpeg/JpegDcDecode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "imaging/base/PictureLimits.h"
#include "imaging/jpeg/JpegScans.h"
#include "support/Error.h"

namespace larkspan {

namespace {

constexpr int kLookahead = 9;        // the bits of the fast code lookup
constexpr int kMaxBlocksInMcu = 10;  // the library's limit, reading and writing
constexpr int kMaxAl = 13;           // the library refuses a larger shift
// Beyond it the DC differences of the baseline stream the library's way writes overflow its
// codes, and that way is refused.
constexpr int kLargestDc = 1023;
// The coefficients whose precision decides whether the library smooths the whole file's
// blocks (JpegTranscode.cpp): where it would, the DC scans do not give the file's picture.
constexpr int kSmoothedCoefficients = 10;

// Thrown where the way of the DC planes does not serve; caught at the top.
struct TNotServed {};

[[noreturn]] void NotServed() {
  throw TNotServed{};
}

// Markers between segments that change nothing of the DC planes.
bool PassesOver(int Marker) {
  return (Marker >= 0xE0 && Marker <= 0xEF) || Marker == 0xFE || Marker == 0x01 ||
         IsJpegRestartMarker(Marker);
}

int ByteAt(const QByteArray& Data, qsizetype At) {
  if (At < 0 || At >= Data.size()) NotServed();
  return static_cast<unsigned char>(Data[At]);
}

// The entropy-coded bits of one scan, read as the library reads them: 0xFF 0x00 is a stuffed
// 0xFF, fill bytes before a marker are dropped, and a marker ends the bits, which go on as
// zeros; taking one of those zeros is the library's "premature end", which we do not serve.
class TBitReader {
 public:
  TBitReader(const uchar* Begin, const uchar* End) : At_(Begin), End_(End) {}

  int Peek(int Count) {
    Fill();
    return static_cast<int>((Buffer_ >> (Count_ - Count)) & ((1U << Count) - 1));
  }

  void Skip(int Count) {
    if (Count_ - Count < Padding_) NotServed();
    Count_ -= Count;
  }

  int Bits(int Count) {
    const int Value = Peek(Count);
    Skip(Count);
    return Value;
  }

  // Drops the bits left and expects restart marker Number next, past any bytes the library
  // skips on its way to the next marker.
  void Restart(int Number) {
    Buffer_ = 0;
    Count_ = Padding_ = 0;
    AtMarker_ = false;
    for (;;) {
      At_ = std::find(At_, End_, uchar{0xFF});
      const uchar* Code = std::find_if(At_, End_, [](uchar Byte) { return Byte != 0xFF; });
      if (Code == End_) NotServed();  // the scan ends: the marker is lost
      At_ = Code + 1;
      if (*Code == 0x00) continue;
      if (*Code != kFirstRestart + Number) NotServed();
      return;
    }
  }

 private:
  void Fill() {
    while (Count_ <= 56) {
      Buffer_ = Buffer_ << 8 | NextByte();
      Count_ += 8;
      if (AtMarker_) Padding_ += 8;
    }
  }

  unsigned NextByte() {
    if (AtMarker_ || At_ == End_) {
      AtMarker_ = true;
      return 0;
    }
    if (*At_ != 0xFF) return *At_++;
    const uchar* Code = std::find_if(At_ + 1, End_, [](uchar Byte) { return Byte != 0xFF; });
    if (Code != End_ && *Code == 0x00) {
      At_ = Code + 1;
      return 0xFF;
    }
    AtMarker_ = true;  // At_ stays on the marker, which a restart reads
    return 0;
  }

  const uchar* At_;
  const uchar* End_;
  std::uint64_t Buffer_ = 0;
  int Count_ = 0;    // bits in Buffer_, its lowest
  int Padding_ = 0;  // of them, zeros after the data
  bool AtMarker_ = false;
};

// One Huffman table as defined by its segment.
struct THuffmanSpec {
  std::array<int, 17> Counts{};  // of codes by length, 1 to 16
  std::vector<uchar> Symbols;
  bool Defined = false;
};

// Refuses a table the library's table builder refuses, or whose codes our lookup could not
// hold: counts of at most 256 codes in all, one symbol each, every length's codes within its
// bits (the canonical code after a length's last must still fit it), and DC symbols, which are
// the sizes of differences, of at most 15.
void CheckDcTable(const THuffmanSpec& Spec) {
  if (!Spec.Defined) NotServed();
  int Total = 0;
  int Code = 0;
  for (int Length = 1; Length <= 16; ++Length) {
    const int Count = Spec.Counts[static_cast<size_t>(Length)];
    if (Count < 0 || Count > 256 - Total) NotServed();
    Total += Count;
    Code += Count;
    if (Code >= (1 << Length)) NotServed();  // the codes overflow their length
    Code <<= 1;
  }
  if (static_cast<size_t>(Total) != Spec.Symbols.size()) NotServed();
  for (const uchar Symbol : Spec.Symbols) {
    if (Symbol > 15) NotServed();  // no DC difference
  }
}

// A DC table derived as the library derives it, refused where the library refuses it. The
// whole table is checked before any entry is written: the lookup is sized for codes that fit
// their lengths.
class TDcTable {
 public:
  explicit TDcTable(const THuffmanSpec& Spec) : Symbols_(Spec.Symbols) {
    CheckDcTable(Spec);
    MaxCode_.fill(-1);
    int Code = 0;
    int Index = 0;
    for (int Length = 1; Length <= 16; ++Length) {
      Offset_[static_cast<size_t>(Length)] = Index - Code;
      for (int Count = 0; Count < Spec.Counts[static_cast<size_t>(Length)]; ++Count) {
        if (Length <= kLookahead) Enter(Code, Length, Symbols_[static_cast<size_t>(Index)]);
        ++Code;
        ++Index;
      }
      if (Spec.Counts[static_cast<size_t>(Length)] > 0)
        MaxCode_[static_cast<size_t>(Length)] = Code - 1;
      Code <<= 1;
    }
  }

  int Decode(TBitReader& Reader) const {
    const int Entry = Lookup_[static_cast<size_t>(Reader.Peek(kLookahead))];
    if (Entry != 0) {
      Reader.Skip(Entry >> 8);
      return Entry & 0xFF;
    }
    int Code = 0;
    for (int Length = 1; Length <= 16; ++Length) {
      Code = Code << 1 | Reader.Bits(1);
      if (Code <= MaxCode_[static_cast<size_t>(Length)])
        return Symbols_[static_cast<size_t>(Offset_[static_cast<size_t>(Length)] + Code)];
    }
    NotServed();  // a bad code
  }

 private:
  void Enter(int Code, int Length, int Symbol) {
    const int Shift = kLookahead - Length;
    const int First = Code << Shift;
    std::fill_n(Lookup_.begin() + First, 1 << Shift,
                static_cast<std::uint16_t>(Length << 8 | Symbol));
  }

  std::vector<uchar> Symbols_;
  std::array<int, 17> MaxCode_{};
  std::array<int, 17> Offset_{};
  std::array<std::uint16_t, 1 << kLookahead> Lookup_{};  // length << 8 | symbol; 0: longer
};

// One component's DC values, one a block, over whole MCUs.
struct TDcPlane {
  int Id = 0;
  int H = 1;
  int V = 1;
  int Quant = 1;  // the DC step of its quantisation table
  int WidthInBlocks = 0;
  int HeightInBlocks = 0;
  int Stride = 0;
  std::vector<std::int16_t> Dc;
  std::int64_t LastDc = 0;
  const TDcTable* Table = nullptr;

  std::int16_t& At(int Column, int Row) {
    return Dc[static_cast<size_t>(Row) * static_cast<size_t>(Stride) + static_cast<size_t>(Column)];
  }
};

int DivideUp(std::int64_t Value, std::int64_t Divisor) {
  return static_cast<int>((Value + Divisor - 1) / Divisor);
}

// The library's 1 x 1 inverse DCT: the DC value dequantised, divided by 8 and rounded, then
// level-shifted through its range table, which wraps at 10 bits.
uchar BlockSample(int Dc, int Quant) {
  const int Value = ((Dc * Quant + 4) >> 3) & 1023;
  const int Signed = Value < 512 ? Value : Value - 1024;
  return static_cast<uchar>(std::clamp(Signed + 128, 0, 255));
}

// The library's YCbCr to RGB conversion, in 16-bit fixed point, with its tables.
class TYccToRgb {
 public:
  TYccToRgb() {
    for (int Index = 0; Index < 256; ++Index) {
      const std::int32_t X = Index - 128;
      CrR_[Index] = (Fix(1.40200) * X + kHalf) >> kBits;
      CbB_[Index] = (Fix(1.77200) * X + kHalf) >> kBits;
      CrG_[Index] = -Fix(0.71414) * X;
      CbG_[Index] = -Fix(0.34414) * X + kHalf;
    }
  }

  void Convert(int Y, int Cb, int Cr, uchar* Bgr) const {
    Bgr[0] = Limit(Y + CbB_[Cb]);
    Bgr[1] = Limit(Y + ((CbG_[Cb] + CrG_[Cr]) >> kBits));
    Bgr[2] = Limit(Y + CrR_[Cr]);
  }

 private:
  static constexpr int kBits = 16;
  static constexpr std::int32_t kHalf = 1 << (kBits - 1);
  static std::int32_t Fix(double Value) {
    return static_cast<std::int32_t>(Value * (1 << kBits) + 0.5);
  }
  static uchar Limit(int Value) { return static_cast<uchar>(std::clamp(Value, 0, 255)); }

  std::array<std::int32_t, 256> CrR_{};
  std::array<std::int32_t, 256> CbB_{};
  std::array<std::int32_t, 256> CrG_{};
  std::array<std::int32_t, 256> CbG_{};
};

// The grey levels the library's one-pass quantiser gives for 236 colours: its ordered dither
// is zero at that many levels, so each sample maps to the nearest of them by its tables.
std::array<uchar, 256> GreyLevels() {
  constexpr int kMax = 235;
  std::array<uchar, 256> Levels{};
  int Index = 0;
  for (int Sample = 0; Sample < 256; ++Sample) {
    while (Sample > ((2 * Index + 1) * 255 + kMax) / (2 * kMax)) ++Index;
    Levels[static_cast<size_t>(Sample)] = static_cast<uchar>((Index * 255 + kMax / 2) / kMax);
  }
  return Levels;
}

// What of Header the DC planes can give: a progressive Huffman-coded 8-bit stream, YCbCr to
// 24 bits or grey to 236 levels with ordered dithering, at a scale that turns every block of
// every component into one pixel, chroma replicated by whole factors.
bool Serves(const jpeg_decompress_struct& Header) {
  if (!Header.progressive_mode || Header.arith_code || Header.data_precision != 8 ||
      Header.saw_Adobe_marker || Header.CCIR601_sampling || Header.min_DCT_scaled_size != 1)
    return false;
  const bool Colour = Header.num_components == 3 && Header.jpeg_color_space == JCS_YCbCr &&
                      Header.out_color_space == JCS_EXT_BGR && !Header.quantize_colors;
  const bool Grey = Header.num_components == 1 && Header.jpeg_color_space == JCS_GRAYSCALE &&
                    Header.out_color_space == JCS_GRAYSCALE && Header.quantize_colors &&
                    Header.desired_number_of_colors == 236 && Header.dither_mode == JDITHER_ORDERED;
  if (!Colour && !Grey) return false;
  int Blocks = 0;
  for (int Index = 0; Index < Header.num_components; ++Index) {
    const jpeg_component_info& Component = Header.comp_info[Index];
    if (Component.DCT_scaled_size != 1 || Component.h_samp_factor < 1 ||
        Component.v_samp_factor < 1 || Header.max_h_samp_factor % Component.h_samp_factor != 0 ||
        Header.max_v_samp_factor % Component.v_samp_factor != 0)
      return false;
    Blocks += Component.h_samp_factor * Component.v_samp_factor;
  }
  // The baseline stream interleaves every component.
  return Header.num_components == 1 || Blocks <= kMaxBlocksInMcu;
}

// Walks the stream, decoding the DC scans into one plane a component.
class TDcDecoder {
 public:
  TDcDecoder(const jpeg_decompress_struct& Header, const QByteArray& Data,
             const std::atomic<bool>* Stop)
      : Header_(Header), Data_(Data), Stop_(Stop) {
    const int Width = static_cast<int>(Header.image_width);
    const int Height = static_cast<int>(Header.image_height);
    McusPerRow_ = DivideUp(Width, 8 * Header.max_h_samp_factor);
    McuRows_ = DivideUp(Height, 8 * Header.max_v_samp_factor);
    for (int Index = 0; Index < Header.num_components; ++Index) {
      const jpeg_component_info& Component = Header.comp_info[Index];
      TDcPlane Plane;
      Plane.Id = Component.component_id;
      Plane.H = Component.h_samp_factor;
      Plane.V = Component.v_samp_factor;
      if (Component.quant_tbl_no < 0 || Component.quant_tbl_no >= NUM_QUANT_TBLS) NotServed();
      const JQUANT_TBL* Table = Header.quant_tbl_ptrs[Component.quant_tbl_no];
      if (Table == nullptr) NotServed();
      Plane.Quant = Table->quantval[0];
      Plane.WidthInBlocks = DivideUp(std::int64_t{Width} * Plane.H, 8 * Header.max_h_samp_factor);
      Plane.HeightInBlocks = DivideUp(std::int64_t{Height} * Plane.V, 8 * Header.max_v_samp_factor);
      Plane.Stride = McusPerRow_ * Plane.H;
      Plane.Dc.resize(static_cast<size_t>(Plane.Stride) * static_cast<size_t>(McuRows_ * Plane.V));
      Planes_.push_back(std::move(Plane));
    }
  }

  QImage Run() {
    Walk();
    for (const TDcPlane& Plane : Planes_) {
      if (!Progression_.Complete(Plane.Id, kSmoothedCoefficients)) NotServed();
    }
    CheckRange();
    return Header_.num_components == 1 ? GreyPicture() : ColourPicture();
  }

 private:
  void Walk() {
    TJpegSegmentReader Reader(Data_);
    if (!Reader.Started()) NotServed();
    TJpegSegment Segment;
    bool Ended = false;
    while (Reader.Next(Segment)) {
      Ended = Segment.Marker == kEndOfImage;
      Take(Segment);
    }
    if (Reader.Broken() || !Ended || !Framed_) NotServed();
  }

  void Take(const TJpegSegment& Segment) {
    switch (Segment.Marker) {
      case kStartOfScan:
        return Scan(Segment);
      case kDefineHuffman:
        return DefineHuffman(Segment);
      case kDefineRestart:
        if (Segment.End - Segment.Start != 6) NotServed();
        Restart_ = ByteAt(Data_, Segment.Start + 4) << 8 | ByteAt(Data_, Segment.Start + 5);
        return;
      case kDefineQuantisation:
        if (Scans_ > 0) NotServed();  // the header's tables are the ones used
        return;
      case kProgressiveFrame:
        if (Framed_ || Scans_ > 0) NotServed();
        Framed_ = true;
        return;
      case kEndOfImage:
        return;
      default:
        if (!PassesOver(Segment.Marker)) NotServed();
    }
  }

  void DefineHuffman(const TJpegSegment& Segment) {
    qsizetype At = Segment.Start + 4;
    while (Segment.End - At > 16) {
      const int Index = ByteAt(Data_, At);
      if ((Index & 0xEF) >= NUM_HUFF_TBLS) NotServed();
      THuffmanSpec Spec;
      int Total = 0;
      for (int Length = 1; Length <= 16; ++Length) {
        Spec.Counts[static_cast<size_t>(Length)] = ByteAt(Data_, At + Length);
        Total += Spec.Counts[static_cast<size_t>(Length)];
      }
      At += 17;
      if (Total > 256 || Total > Segment.End - At) NotServed();
      for (int Symbol = 0; Symbol < Total; ++Symbol)
        Spec.Symbols.push_back(static_cast<uchar>(ByteAt(Data_, At + Symbol)));
      Spec.Defined = true;
      At += Total;
      if ((Index & 0x10) == 0) DcTables_[static_cast<size_t>(Index)] = std::move(Spec);
    }
    if (At != Segment.End) NotServed();
  }

  TDcPlane& PlaneOf(int Id) {
    for (TDcPlane& Plane : Planes_) {
      if (Plane.Id == Id) return Plane;
    }
    NotServed();
  }

  void Scan(const TJpegSegment& Segment) {
    if (!Framed_ || ++Scans_ > kMaxJpegScans) NotServed();
    const int Count = ByteAt(Data_, Segment.Start + 4);
    const int Length = ByteAt(Data_, Segment.Start + 2) << 8 | ByteAt(Data_, Segment.Start + 3);
    if (Count < 1 || Count > 4 || Length != 6 + 2 * Count) NotServed();
    std::vector<TDcPlane*> Planes;
    std::vector<int> Tables;
    for (int Index = 0; Index < Count; ++Index) {
      TDcPlane* Plane = &PlaneOf(ByteAt(Data_, Segment.Start + 5 + 2 * Index));
      if (std::find(Planes.begin(), Planes.end(), Plane) != Planes.end()) NotServed();
      Planes.push_back(Plane);
      Tables.push_back(ByteAt(Data_, Segment.Start + 6 + 2 * Index) >> 4);
    }
    if (!Progression_.Add(Segment)) NotServed();
    if (Segment.Ss != 0) return;  // an AC scan, which a block's one pixel never reads
    if (Segment.Se != 0 || Segment.Al > kMaxAl || (Segment.Ah != 0 && Segment.Al != Segment.Ah - 1))
      NotServed();
    const auto* Data = reinterpret_cast<const uchar*>(Data_.constData());
    TBitReader Reader(Data + Segment.Start + 2 + Length, Data + Segment.End);
    std::vector<TDcTable> Derived;
    Derived.reserve(Planes.size());
    if (Segment.Ah == 0) {
      for (size_t Index = 0; Index < Planes.size(); ++Index) {
        if (Tables[Index] >= NUM_HUFF_TBLS) NotServed();
        Derived.emplace_back(DcTables_[static_cast<size_t>(Tables[Index])]);
        Planes[Index]->Table = &Derived.back();
      }
    }
    DecodeScan(Planes, Segment, Reader);
  }

  void DecodeScan(const std::vector<TDcPlane*>& Planes, const TJpegSegment& Segment,
                  TBitReader& Reader) {
    const bool Interleaved = Planes.size() > 1;
    int Blocks = 0;
    for (const TDcPlane* Plane : Planes) Blocks += Plane->H * Plane->V;
    if (Interleaved && Blocks > kMaxBlocksInMcu) NotServed();
    const int Columns = Interleaved ? McusPerRow_ : Planes[0]->WidthInBlocks;
    const int Rows = Interleaved ? McuRows_ : Planes[0]->HeightInBlocks;
    for (TDcPlane* Plane : Planes) Plane->LastDc = 0;
    int ToGo = Restart_;
    int NextRestart = 0;
    for (int Row = 0; Row < Rows; ++Row) {
      CheckStop();
      for (int Column = 0; Column < Columns; ++Column) {
        if (Restart_ != 0) {
          if (ToGo == 0) {
            Reader.Restart(NextRestart);
            NextRestart = (NextRestart + 1) & 7;
            ToGo = Restart_;
            for (TDcPlane* Plane : Planes) Plane->LastDc = 0;
          }
          --ToGo;
        }
        if (!Interleaved) {
          Block(*Planes[0], Column, Row, Segment, Reader);
          continue;
        }
        for (TDcPlane* Plane : Planes) {
          for (int Y = 0; Y < Plane->V; ++Y) {
            for (int X = 0; X < Plane->H; ++X)
              Block(*Plane, Column * Plane->H + X, Row * Plane->V + Y, Segment, Reader);
          }
        }
      }
    }
  }

  // The library's first DC scan and DC refinement, one block; the value is kept as the
  // library's 16-bit coefficient keeps it.
  static void Block(TDcPlane& Plane, int Column, int Row, const TJpegSegment& Segment,
                    TBitReader& Reader) {
    std::int16_t& Dc = Plane.At(Column, Row);
    if (Segment.Ah != 0) {
      if (Reader.Bits(1) != 0) Dc = static_cast<std::int16_t>(Dc | (1 << Segment.Al));
      return;
    }
    const int Size = Plane.Table->Decode(Reader);
    int Difference = 0;
    if (Size != 0) {
      Difference = Reader.Bits(Size);
      if (Difference < (1 << (Size - 1))) Difference += 1 - (1 << Size);
    }
    Plane.LastDc += Difference;
    if (Plane.LastDc > std::numeric_limits<std::int32_t>::max() ||
        Plane.LastDc < std::numeric_limits<std::int32_t>::min())
      NotServed();  // the library stops there
    Dc = static_cast<std::int16_t>(static_cast<std::uint32_t>(Plane.LastDc) << Segment.Al);
  }

  void CheckStop() const {
    if (Stop_ != nullptr && Stop_->load(std::memory_order_relaxed)) RaiseDecodeStopped();
  }

  void CheckRange() {
    for (TDcPlane& Plane : Planes_) {
      for (int Row = 0; Row < Plane.HeightInBlocks; ++Row) {
        for (int Column = 0; Column < Plane.WidthInBlocks; ++Column) {
          if (std::abs(Plane.At(Column, Row)) > kLargestDc) NotServed();
        }
      }
    }
  }

  // A component's sample for output pixel (X, Y): its blocks repeated by its sampling factors.
  uchar Sample(TDcPlane& Plane, int X, int Y) const {
    return BlockSample(
        Plane.At(X * Plane.H / Header_.max_h_samp_factor, Y * Plane.V / Header_.max_v_samp_factor),
        Plane.Quant);
  }

  QImage NewPicture() const {
    QImage Picture(static_cast<int>(Header_.output_width), static_cast<int>(Header_.output_height),
                   QImage::Format_BGR888);
    if (Picture.isNull()) RaiseOutOfMemory();
    return Picture;
  }

  QImage ColourPicture() {
    QImage Picture = NewPicture();
    const TYccToRgb Convert;
    for (int Y = 0; Y < Picture.height(); ++Y) {
      CheckStop();
      uchar* Pixel = Picture.scanLine(Y);
      for (int X = 0; X < Picture.width(); ++X, Pixel += 3)
        Convert.Convert(Sample(Planes_[0], X, Y), Sample(Planes_[1], X, Y),
                        Sample(Planes_[2], X, Y), Pixel);
    }
    return Picture;
  }

  QImage GreyPicture() {
    QImage Picture = NewPicture();
    const std::array<uchar, 256> Levels = GreyLevels();
    for (int Y = 0; Y < Picture.height(); ++Y) {
      uchar* Pixel = Picture.scanLine(Y);
      for (int X = 0; X < Picture.width(); ++X, Pixel += 3)
        std::fill_n(Pixel, 3, Levels[Sample(Planes_[0], X, Y)]);
    }
    return Picture;
  }

  const jpeg_decompress_struct& Header_;
  const QByteArray& Data_;
  const std::atomic<bool>* Stop_;
  std::vector<TDcPlane> Planes_;
  std::array<THuffmanSpec, NUM_HUFF_TBLS> DcTables_;
  TJpegProgression Progression_;
  int McusPerRow_ = 0;
  int McuRows_ = 0;
  int Restart_ = 0;
  int Scans_ = 0;
  bool Framed_ = false;
};

}  // namespace

QImage DecodeDcScans(const TJpegDecoder& Decoder, const QByteArray& Data,
                     const std::atomic<bool>* Stop) {
  const jpeg_decompress_struct& Header = Decoder.Header();
  if (!Serves(Header)) return {};
  if (Header.output_width != (Header.image_width + 7) / 8 ||
      Header.output_height != (Header.image_height + 7) / 8)
    return {};
  try {
    return TDcDecoder(Header, Data, Stop).Run();
  } catch (const TNotServed&) {
    return {};
  }
}

}  // namespace larkspan
