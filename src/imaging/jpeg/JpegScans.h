#pragma once

// Our own walk over the segments of a JPEG stream in memory, by the rules libjpeg reads them
// by, without decoding anything: where the stream ends (JpegExtent.h), the scans' headers of a
// progressive file's scan script (the DC-scan filter, the count of scans named in a refusal)
// and the metadata segments that location removal edits.

#include <QByteArray>
#include <array>
#include <map>
#include <vector>

namespace larkspan {

// Marker codes: the byte after 0xFF.
constexpr int kStartOfImage = 0xD8;
constexpr int kEndOfImage = 0xD9;
constexpr int kStartOfScan = 0xDA;
constexpr int kProgressiveFrame = 0xC2;
constexpr int kProgressiveArithmeticFrame = 0xCA;
constexpr int kDefineHuffman = 0xC4;
constexpr int kDefineQuantisation = 0xDB;
constexpr int kDefineRestart = 0xDD;
constexpr int kFirstRestart = 0xD0;  // RST0 to RST7
constexpr int kLastRestart = 0xD7;

inline bool IsJpegRestartMarker(int Code) {
  return Code >= kFirstRestart && Code <= kLastRestart;
}

// One marker segment. A scan's segment runs on over its entropy-coded data.
struct TJpegSegment {
  int Marker = 0;       // the byte after 0xFF
  qsizetype Start = 0;  // at the marker's 0xFF, after any fill bytes
  qsizetype End = 0;
  // Bytes before the marker that belong to no segment, fill bytes aside: the library skips
  // them with a warning.
  qsizetype Skipped = 0;
  // A scan's header, for kStartOfScan.
  std::vector<int> Components;  // component ids
  int Ss = 0;
  int Se = 0;
  int Ah = 0;
  int Al = 0;
};

// Between segments, bytes up to the next marker are skipped, and so is a 0xFF 0x00 pair; TEM
// and restart markers stand alone, without a length. Inside a scan's entropy-coded data, 0xFF
// 0x00 is a stuffed byte and restart markers belong to the data; 0xFF fill bytes may precede
// a marker; any other marker ends the data. A second start-of-image marker breaks the stream,
// as the library refuses it.
class TJpegSegmentReader {
 public:
  // Data must outlive the reader. With HeaderOnly the walk ends at the first scan, returned
  // without its entropy-coded data (End is after its header): Data may then hold only the
  // file's first bytes.
  explicit TJpegSegmentReader(const QByteArray& Data, bool HeaderOnly = false);
  TJpegSegmentReader(QByteArray&&, bool = false) = delete;  // it would not outlive the reader

  // Goes on over Data, which holds the bytes given before and more after them (a file read a
  // block at a time): a walk that stopped Short() resumes where it stopped.
  void Extend(const QByteArray& Data);
  void Extend(QByteArray&&) = delete;

  // False when the stream does not begin with a start-of-image marker.
  bool Started() const { return Started_; }

  // The next segment up to the end-of-image marker, which is returned as a segment of its own
  // and ends the walk; false at the end of the walk, or when the stream ends or breaks first
  // (then Broken() says so).
  bool Next(TJpegSegment& Segment);

  bool Broken() const { return Broken_ || Short_; }

  // The last Next stopped since the data ends inside a segment, or before the next one.
  bool Short() const { return Short_; }

 private:
  int Byte(qsizetype At) const;
  bool Begin();
  bool FindMarker(qsizetype& At);
  bool ReadScan(TJpegSegment& Segment);
  bool ReadScanHeader(TJpegSegment& Segment) const;
  qsizetype EntropyEnd(qsizetype At) const;
  bool Stop(bool Short);

  const QByteArray* Data_;
  qsizetype Position_ = 0;   // where the search for the next marker goes on
  qsizetype Skipped_ = 0;    // bytes skipped so far before the next marker
  qsizetype EntropyAt_ = 0;  // how far a scan's entropy-coded data was searched, 0: not yet
  bool Begun_ = false;
  bool Started_ = false;
  bool Ended_ = false;
  bool Broken_ = false;
  bool Short_ = false;
  bool HeaderOnly_ = false;
};

// True for a frame header's marker, SOF0 to SOF15, less DHT, JPG and DAC, which share the range.
inline bool IsJpegFrameMarker(int Code) {
  return Code >= 0xC0 && Code <= 0xCF && Code != kDefineHuffman && Code != 0xC8 && Code != 0xCC;
}

// The number of scans in the stream, as far as it can be walked.
int CountJpegScans(const QByteArray& Data);

// What a progressive file's scans have sent so far: the last Al of each coefficient of each
// component, followed scan by scan.
class TJpegProgression {
 public:
  // Takes note of a scan; false when it does not refine what the scans before it left, as the
  // decoder expects (an AC scan before the DC one, or Ah other than the last Al).
  bool Add(const TJpegSegment& Scan);

  // True when the first Count coefficients of Component were sent to their last bit.
  bool Complete(int Component, int Count) const;

 private:
  std::map<int, std::array<int, 64>> Bits_;  // by component id; -1: not sent yet
};

// True when every scan refines what the scans before it left, as the decoder expects: a
// damaged script makes the decoder warn and go on with other coefficients than the decode-once
// shortcuts would, so those shortcuts are taken only for a sound one.
bool HasSoundProgression(const QByteArray& Data);

}  // namespace larkspan
