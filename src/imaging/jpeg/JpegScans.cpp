#include "imaging/jpeg/JpegScans.h"

#include "imaging/base/PictureLimits.h"

#include <algorithm>
#include <cstring>

namespace larkspan {

namespace {

constexpr int kMarkerPrefix = 0xFF;
constexpr int kStuffedZero = 0x00;
constexpr int kTemporary = 0x01;  // TEM

// Markers without a length between segments.
bool StandsAlone(int Code) {
  return Code == kTemporary || IsJpegRestartMarker(Code);
}

}  // namespace

TJpegSegmentReader::TJpegSegmentReader(const QByteArray& Data, bool HeaderOnly)
    : Data_(&Data), HeaderOnly_(HeaderOnly) {
  Begin();
}

void TJpegSegmentReader::Extend(const QByteArray& Data) {
  Data_ = &Data;
}

int TJpegSegmentReader::Byte(qsizetype At) const {
  return At >= 0 && At < Data_->size() ? static_cast<unsigned char>((*Data_)[At]) : -1;
}

// Reads the start-of-image marker once two bytes are there; false until the walk can go on.
bool TJpegSegmentReader::Begin() {
  if (Begun_) return !Ended_;
  if (Data_->size() < 2) return Stop(true);
  Begun_ = true;
  Started_ = Byte(0) == kMarkerPrefix && Byte(1) == kStartOfImage;
  Ended_ = !Started_;
  Position_ = 2;
  return Started_;
}

bool TJpegSegmentReader::Stop(bool Short) {
  Short_ = Short;
  if (!Short) Ended_ = Broken_ = true;
  return false;
}

// Finds the next marker from the reading position, bytes between segments and fill bytes
// skipped: At is its 0xFF.
bool TJpegSegmentReader::FindMarker(qsizetype& At) {
  const char* Begin = Data_->constData();
  const qsizetype Size = Data_->size();
  for (;;) {
    const void* Found = Position_ < Size ? std::memchr(Begin + Position_, kMarkerPrefix,
                                                       static_cast<size_t>(Size - Position_))
                                         : nullptr;
    const qsizetype Prefix = Found == nullptr ? Size : static_cast<const char*>(Found) - Begin;
    Skipped_ += Prefix - Position_;
    Position_ = Prefix;
    const int Code = Byte(Prefix + 1);
    if (Code < 0) return Stop(true);
    if (Code == kMarkerPrefix) {
      Position_ = Prefix + 1;  // a fill byte
    } else if (Code == kStuffedZero) {
      Skipped_ += 2;
      Position_ = Prefix + 2;
    } else {
      At = Prefix;
      return true;
    }
  }
}

bool TJpegSegmentReader::Next(TJpegSegment& Segment) {
  Short_ = false;
  if (!Begin() || Ended_) return false;
  qsizetype At = 0;
  if (!FindMarker(At)) return false;
  TJpegSegment Found;
  Found.Marker = Byte(At + 1);
  Found.Start = At;
  Found.Skipped = Skipped_;
  if (Found.Marker == kStartOfImage) return Stop(false);
  if (Found.Marker == kEndOfImage || StandsAlone(Found.Marker)) {
    Found.End = At + 2;
    Ended_ = Found.Marker == kEndOfImage;
  } else {
    const int High = Byte(At + 2);
    const int Low = Byte(At + 3);
    if (Low < 0) return Stop(true);
    const int Size = High * 256 + Low;
    if (Size < 2) return Stop(false);
    Found.End = At + 2 + Size;
    if (Found.End > Data_->size()) return Stop(true);
    if (Found.Marker == kStartOfScan && !ReadScan(Found)) return false;
  }
  Position_ = Found.End;
  Skipped_ = 0;
  EntropyAt_ = 0;
  Segment = std::move(Found);
  return true;
}

// Reads a scan's header and, unless the walk stops at the first scan, runs the segment on over
// its entropy-coded data.
bool TJpegSegmentReader::ReadScan(TJpegSegment& Segment) {
  if (!ReadScanHeader(Segment)) return Stop(false);
  if (HeaderOnly_) {
    Ended_ = true;
    return true;
  }
  const qsizetype End = EntropyEnd(std::max(Segment.End, EntropyAt_));
  if (End < 0) {
    EntropyAt_ = std::max(Segment.End, Data_->size() - 1);
    return Stop(true);
  }
  Segment.End = End;
  return true;
}

// The scan header of Segment, whose length field lies right after its marker.
bool TJpegSegmentReader::ReadScanHeader(TJpegSegment& Segment) const {
  const qsizetype Header = Segment.Start + 4;
  const int Count = Byte(Header);
  const qsizetype Spectral = Header + 1 + 2 * qsizetype{Count};
  if (Count < 1 || Spectral + 2 >= Segment.End) return false;
  for (int Index = 0; Index < Count; ++Index)
    Segment.Components.push_back(Byte(Header + 1 + 2 * Index));
  Segment.Ss = Byte(Spectral);
  Segment.Se = Byte(Spectral + 1);
  Segment.Ah = Byte(Spectral + 2) >> 4;
  Segment.Al = Byte(Spectral + 2) & 0x0F;
  return true;
}

// Where the entropy-coded data from At ends: at a marker's 0xFF, after any fill bytes; -1 when
// the data ends first.
qsizetype TJpegSegmentReader::EntropyEnd(qsizetype At) const {
  const char* Begin = Data_->constData();
  const qsizetype Size = Data_->size();
  while (At + 1 < Size) {
    // Most of a large file is entropy-coded data: jump from one 0xFF byte to the next.
    const void* Found = std::memchr(Begin + At, kMarkerPrefix, static_cast<size_t>(Size - 1 - At));
    if (Found == nullptr) return -1;
    At = static_cast<const char*>(Found) - Begin;
    const int Next = Byte(At + 1);
    if (Next != kStuffedZero && !IsJpegRestartMarker(Next) && Next != kMarkerPrefix) return At;
    ++At;
  }
  return -1;
}

int CountJpegScans(const QByteArray& Data) {
  TJpegSegmentReader Reader(Data);
  TJpegSegment Segment;
  int Scans = 0;
  while (Reader.Next(Segment)) {
    if (Segment.Marker == kStartOfScan) ++Scans;
  }
  return Scans;
}

bool TJpegProgression::Add(const TJpegSegment& Scan) {
  for (const int Component : Scan.Components) {
    auto [Found, Added] = Bits_.try_emplace(Component);
    if (Added) Found->second.fill(-1);
    std::array<int, 64>& Bits = Found->second;
    if (Scan.Ss > 0 && Bits[0] < 0) return false;  // AC before DC
    for (int K = std::max(Scan.Ss, 0); K <= Scan.Se && K < 64; ++K) {
      int& Last = Bits[static_cast<size_t>(K)];
      if (Scan.Ah != std::max(Last, 0)) return false;
      Last = Scan.Al;
    }
  }
  return true;
}

bool TJpegProgression::Complete(int Component, int Count) const {
  const auto Found = Bits_.find(Component);
  if (Found == Bits_.end()) return false;
  return std::all_of(Found->second.begin(), Found->second.begin() + Count,
                     [](int Al) { return Al == 0; });
}

bool HasSoundProgression(const QByteArray& Data) {
  TJpegSegmentReader Reader(Data);
  if (!Reader.Started()) return false;
  TJpegProgression Progression;
  TJpegSegment Segment;
  int Scans = 0;
  while (Reader.Next(Segment)) {
    if (Segment.Marker != kStartOfScan) continue;
    if (++Scans > kMaxJpegScans || !Progression.Add(Segment)) return false;
  }
  return !Reader.Broken();
}

}  // namespace larkspan
