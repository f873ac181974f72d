#include "imaging/colour/ProfileWork.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace larkspan {

namespace {

constexpr qint64 kTagTable = 128;
constexpr qint64 kTagEntry = 12;
constexpr std::uint32_t kMaxTags = 100;          // as many as the library reads
constexpr std::uint32_t kMaxChannels = 16;       // the library refuses more
constexpr qint64 kTypeHeader = 8;                // a type's signature and reserved bytes
constexpr std::uint64_t kLutTableEntries = 256;  // mft1's curves
constexpr std::uint64_t kMatrixEntries = 12;     // mAB's and mBA's 3 x 3 matrix and offsets

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max() / 2;

std::uint64_t Add(std::uint64_t A, std::uint64_t B) {
  return std::min(A + B, kSaturated);  // both at most kSaturated: the sum cannot wrap
}

std::uint64_t Times(std::uint64_t A, std::uint64_t B) {
  std::uint64_t Product = 0;
  if (__builtin_mul_overflow(A, B, &Product)) return kSaturated;
  return std::min(Product, kSaturated);
}

constexpr std::uint32_t Signature(const char (&Text)[5]) {
  return std::uint32_t(std::uint8_t(Text[0])) << 24 | std::uint32_t(std::uint8_t(Text[1])) << 16 |
         std::uint32_t(std::uint8_t(Text[2])) << 8 | std::uint8_t(Text[3]);
}

// Reads the profile's headers within its bytes and sums what they declare.
class TWorkCounter {
 public:
  explicit TWorkCounter(const QByteArray& Icc)
      : Bytes_(reinterpret_cast<const unsigned char*>(Icc.constData())), Size_(Icc.size()) {}

  TProfileWork Count() {
    if (!Has(kTagTable, 4)) return Work_;
    const std::uint32_t Tags = std::min(U32(kTagTable), kMaxTags);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Seen;
    for (std::uint32_t i = 0; i < Tags && !Work_.Over(); ++i) {
      const qint64 Entry = kTagTable + 4 + kTagEntry * i;
      if (!Has(Entry, kTagEntry)) break;
      Read();
      const std::pair Place{U32(Entry + 4), U32(Entry + 8)};
      // The library reads tags of one offset and size once, for all their names.
      if (std::find(Seen.begin(), Seen.end(), Place) != Seen.end()) continue;
      Seen.push_back(Place);
      CountTag(Place.first);
    }
    return Work_;
  }

 private:
  bool Has(qint64 At, qint64 Count) const { return At >= 0 && Count >= 0 && At + Count <= Size_; }
  std::uint8_t U8(qint64 At) const { return Bytes_[At]; }
  std::uint16_t U16(qint64 At) const { return std::uint16_t(Bytes_[At] << 8 | Bytes_[At + 1]); }
  std::uint32_t U32(qint64 At) const { return std::uint32_t(U16(At)) << 16 | U16(At + 2); }

  void Entries(std::uint64_t Count) { Work_.Entries = Add(Work_.Entries, Count); }
  void Read() { ++Work_.Headers; }

  void CountTag(qint64 At) {
    if (!Has(At, kTypeHeader)) return;
    Read();
    switch (U32(At)) {
      case Signature("curv"):
      case Signature("para"):
        CurveSize(At);
        break;
      case Signature("mft1"):
        Lut8(At);
        break;
      case Signature("mft2"):
        Lut16(At);
        break;
      case Signature("mAB "):
      case Signature("mBA "):
        LutAb(At, U32(At) == Signature("mAB "));
        break;
      case Signature("mpet"):
        Pipeline(At);
        break;
      default:
        break;
    }
  }

  // Counts a curv or para curve and gives its size, 0 when it cannot be read.
  qint64 CurveSize(qint64 At) {
    constexpr std::array<qint64, 5> kParameters = {1, 3, 4, 5, 7};
    if (!Has(At, kTypeHeader + 4)) return 0;
    Read();
    if (U32(At) == Signature("curv")) {
      const std::uint32_t Count = U32(At + kTypeHeader);
      Entries(std::max<std::uint64_t>(Count, 1));
      return kTypeHeader + 4 + 2 * qint64{Count};
    }
    if (U32(At) != Signature("para")) return 0;
    const std::uint16_t Function = U16(At + kTypeHeader);
    if (Function >= kParameters.size()) return 0;
    Entries(static_cast<std::uint64_t>(kParameters[Function]));
    return kTypeHeader + 4 + 4 * kParameters[Function];
  }

  // Channels curves one after the other, each starting on four bytes.
  void Curves(qint64 At, std::uint32_t Channels) {
    for (std::uint32_t i = 0; i < Channels; ++i) {
      const qint64 Size = CurveSize(At);
      if (Size == 0) return;
      At += (Size + 3) / 4 * 4;
    }
  }

  // The values of a grid of Points per input channel, Outputs each.
  void Grid(const std::array<std::uint64_t, kMaxChannels>& Points, std::uint32_t Inputs,
            std::uint32_t Outputs) {
    std::uint64_t Values = Outputs;
    for (std::uint32_t i = 0; i < Inputs; ++i) Values = Times(Values, Points[i]);
    Entries(Values);
  }

  // Channel counts the library takes; more are counted as over, which it would refuse anyway.
  bool Takes(std::uint32_t Inputs, std::uint32_t Outputs) {
    if (Inputs <= kMaxChannels && Outputs <= kMaxChannels) return true;
    Work_.Entries = kSaturated;
    return false;
  }

  static std::array<std::uint64_t, kMaxChannels> Uniform(std::uint64_t Points) {
    std::array<std::uint64_t, kMaxChannels> Grid;
    Grid.fill(Points);
    return Grid;
  }

  void Lut8(qint64 At) {
    if (!Has(At, kTypeHeader + 3)) return;
    const std::uint32_t Inputs = U8(At + 8);
    const std::uint32_t Outputs = U8(At + 9);
    if (!Takes(Inputs, Outputs)) return;
    Entries(kLutTableEntries * (Inputs + Outputs));
    Grid(Uniform(U8(At + 10)), Inputs, Outputs);
  }

  void Lut16(qint64 At) {
    constexpr qint64 kEntryCounts = 48;  // after the channels, grid, padding and matrix
    if (!Has(At, kEntryCounts + 4)) return;
    const std::uint32_t Inputs = U8(At + 8);
    const std::uint32_t Outputs = U8(At + 9);
    if (!Takes(Inputs, Outputs)) return;
    Entries(std::uint64_t{U16(At + kEntryCounts)} * Inputs +
            std::uint64_t{U16(At + kEntryCounts + 2)} * Outputs);
    Grid(Uniform(U8(At + 10)), Inputs, Outputs);
  }

  // lutAtoB: A curves (inputs), CLUT, M curves, matrix, B curves (outputs); lutBtoA the other
  // way round. An offset of 0 leaves the element out.
  void LutAb(qint64 At, bool AtoB) {
    constexpr qint64 kOffsets = 12;
    if (!Has(At, kOffsets + 20)) return;
    const std::uint32_t Inputs = U8(At + 8);
    const std::uint32_t Outputs = U8(At + 9);
    if (!Takes(Inputs, Outputs)) return;
    const std::uint32_t B = U32(At + kOffsets);
    const std::uint32_t Matrix = U32(At + kOffsets + 4);
    const std::uint32_t M = U32(At + kOffsets + 8);
    const std::uint32_t Clut = U32(At + kOffsets + 12);
    const std::uint32_t A = U32(At + kOffsets + 16);
    if (B != 0) Curves(At + B, AtoB ? Outputs : Inputs);
    if (M != 0) Curves(At + M, AtoB ? Outputs : Inputs);
    if (A != 0) Curves(At + A, AtoB ? Inputs : Outputs);
    if (Matrix != 0) Entries(kMatrixEntries);
    if (Clut != 0 && Has(At + Clut, kMaxChannels)) {
      std::array<std::uint64_t, kMaxChannels> Points{};
      for (std::uint32_t i = 0; i < Inputs; ++i) Points[i] = U8(At + Clut + i);
      Grid(Points, Inputs, Outputs);
    }
  }

  // multiProcessElements: a position table of elements, each read where it points, so that
  // elements sharing their bytes are each read again.
  void Pipeline(qint64 At) {
    constexpr qint64 kPositions = 16;
    if (!Has(At, kPositions)) return;
    const std::uint32_t Elements = U32(At + 12);
    Work_.Stages = std::max(Work_.Stages, Elements);
    if (Work_.Over()) return;
    for (std::uint32_t i = 0; i < Elements && !Work_.Over(); ++i) {
      const qint64 Position = At + kPositions + 8 * qint64{i};
      if (!Has(Position, 8)) return;
      Element(At + U32(Position));
    }
  }

  void Element(qint64 At) {
    constexpr qint64 kChannels = 8;
    if (!Has(At, kChannels + 4)) return;
    Read();
    const std::uint32_t Inputs = U16(At + kChannels);
    const std::uint32_t Outputs = U16(At + kChannels + 2);
    if (!Takes(Inputs, Outputs)) return;
    switch (U32(At)) {
      case Signature("cvst"):
        CurveSet(At, Inputs);
        break;
      case Signature("matf"):
        Entries(std::uint64_t{Inputs} * Outputs + Outputs);
        break;
      case Signature("clut"):
        if (Has(At + 12, kMaxChannels)) {
          std::array<std::uint64_t, kMaxChannels> Points{};
          for (std::uint32_t i = 0; i < Inputs; ++i) Points[i] = U8(At + 12 + i);
          Grid(Points, Inputs, Outputs);
        }
        break;
      default:
        break;
    }
  }

  void CurveSet(qint64 At, std::uint32_t Channels) {
    for (std::uint32_t i = 0; i < Channels && !Work_.Over(); ++i) {
      const qint64 Position = At + 12 + 8 * qint64{i};
      if (!Has(Position, 8)) return;
      SegmentedCurve(At + U32(Position));
    }
  }

  // A segmented curve: its segment count, the break points between them, then each segment, a
  // formula of 4 or 5 parameters or a sampled part of Count points.
  void SegmentedCurve(qint64 At) {
    constexpr std::array<qint64, 3> kFormulaParameters = {4, 5, 5};
    if (!Has(At, 12) || U32(At) != Signature("curf")) return;
    Read();
    const std::uint32_t Segments = U16(At + 8);
    Work_.Segments = Add(Work_.Segments, Segments);
    qint64 Segment = At + 12 + 4 * (qint64{Segments} - 1);
    for (std::uint32_t i = 0; i < Segments && !Work_.Over(); ++i) {
      if (!Has(Segment, 12)) return;
      Read();
      if (U32(Segment) == Signature("samf")) {
        const std::uint32_t Points = U32(Segment + 8);
        Entries(Points);
        Segment += 12 + 4 * qint64{Points};
      } else if (U32(Segment) == Signature("parf")) {
        const std::uint16_t Function = U16(Segment + 8);
        if (Function >= kFormulaParameters.size()) return;
        Segment += 12 + 4 * kFormulaParameters[Function];
      } else {
        return;
      }
    }
  }

  const unsigned char* Bytes_;
  qint64 Size_;
  TProfileWork Work_;
};

}  // namespace

std::uint64_t TProfileWork::Units() const {
  return Add(Entries, Times(Segments, kSegmentWork));
}

TProfileWork CountProfileWork(const QByteArray& Icc) {
  return TWorkCounter(Icc).Count();
}

}  // namespace larkspan
