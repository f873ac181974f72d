/*
 * Walks a JPEG stream segment by segment and checks the order in which its scans refine the
 * coefficients. Each call of TJpegSegmentReader::Next moves the reading position past one segment
 * and, for a scan, fills in its component and spectral fields. Next returns false both after a
 * normal end and on damage, so a caller that must tell them apart asks Broken afterwards.
 * HasSoundProgression feeds the scans in file order to a TJpegProgression, which remembers the
 * last Al per component and coefficient.
 */
#include "imaging/JpegScans.h"

#include "imaging/PictureLimits.h"

#include <algorithm>
#include <cstring>

namespace larkspan {

namespace {

constexpr int kStartOfScan = 0xDA;
constexpr int kEndOfImage = 0xD9;

}  // namespace

TJpegSegmentReader::TJpegSegmentReader(const QByteArray& Data, bool HeaderOnly)
    : Data_(Data), HeaderOnly_(HeaderOnly) {
  Started_ = Byte(0) == 0xFF && Byte(1) == 0xD8;
  Ended_ = !Started_;
}

// A position outside the data gives -1, which equals no byte value, so callers can compare without
// checking bounds first.
int TJpegSegmentReader::Byte(qsizetype At) const {
  return At >= 0 && At < Data_.size() ? static_cast<unsigned char>(Data_[At]) : -1;
}

// The marker at the reading position, fill bytes skipped; -1 when there is none.
int TJpegSegmentReader::NextMarker() {
  if (Byte(Position_) != 0xFF) return -1;
  while (Byte(Position_) == 0xFF) ++Position_;
  const int Marker = Byte(Position_);
  ++Position_;
  return Marker;
}

bool TJpegSegmentReader::Next(TJpegSegment& Segment) {
  if (Ended_) return false;
  const int Marker = NextMarker();
  Segment = TJpegSegment{};
  Segment.Marker = Marker;
  Segment.Start = Position_ - 2;  // the marker's own 0xFF, after any fill bytes
  if (Marker == kEndOfImage) {
    Segment.End = Position_;
    // Bytes after the end marker are not read, so they do not count as damage.
    Ended_ = true;
    return true;
  }
  const int Size = Byte(Position_) < 0 || Byte(Position_ + 1) < 0
                       ? -1
                       : Byte(Position_) * 256 + Byte(Position_ + 1);
  // The length counts its own two bytes, so a value below 2 cannot be valid.
  if (Marker < 0 || Size < 2 || Position_ + Size > Data_.size()) {
    Ended_ = Broken_ = true;
    return false;
  }
  Position_ += Size;
  Segment.End = Position_;
  if (Marker != kStartOfScan) return true;
  if (HeaderOnly_) {
    Ended_ = true;
    return true;
  }
  const qsizetype End = EntropyEnd(Position_);
  // ReadScanHeader uses Segment.End as the header's bound, so End may replace it only after this
  // call.
  if (!ReadScanHeader(Segment) || End < 0) {
    Ended_ = Broken_ = true;
    return false;
  }
  Position_ = Segment.End = End;
  return true;
}

// The scan header of Segment, whose length field lies right after its marker.
bool TJpegSegmentReader::ReadScanHeader(TJpegSegment& Segment) const {
  const qsizetype Header = Segment.Start + 4;
  const int Count = Byte(Header);
  // The count is followed by two bytes per component, the first being its id: with 3 components
  // the spectral fields start 7 bytes after Header.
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

// Where the entropy-coded data from At ends: at a marker other than a stuffed zero or a
// restart marker; -1 when the stream ends first.
qsizetype TJpegSegmentReader::EntropyEnd(qsizetype At) const {
  const char* Begin = Data_.constData();
  while (At + 1 < Data_.size()) {
    // Most of a large file is entropy-coded data: jump from one 0xFF byte to the next.
    const void* Found = std::memchr(Begin + At, 0xFF, static_cast<size_t>(Data_.size() - 1 - At));
    if (Found == nullptr) return -1;
    At = static_cast<const char*>(Found) - Begin;
    const int Next = Byte(At + 1);
    if (Next != 0x00 && (Next < 0xD0 || Next > 0xD7) && Next != 0xFF) return At;
    // Moving by one byte lets the second 0xFF of a pair be tested as the start of a marker.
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
      // Ah must repeat the Al of the coefficient's previous scan, or be 0 in its first. Ah/Al
      // pairs of 0/2, 2/1, 1/0 pass; 0/2 followed by 1/0 fails, since 1 is not 2.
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
  // Coefficients that never reach Al 0 still pass here; Complete is the test for that.
  return !Reader.Broken();
}

}  // namespace larkspan
