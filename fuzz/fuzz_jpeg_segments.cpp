// Any bytes through our own walk over a JPEG stream's segments: whole, a block at a time as a
// file is read (the block size from the input's size and last byte), and up to the first scan. The
// walks must agree, every segment must lie inside the data after the one before it, and the
// extent, the count of scans and the scan script's check must follow from the same walk.

#include <QByteArray>
#include <algorithm>
#include <vector>

#include "FuzzInput.h"
#include "imaging/jpeg/JpegExtent.h"
#include "imaging/jpeg/JpegScans.h"

namespace larkspan::fuzz {
namespace {

struct TWalk {
  std::vector<TJpegSegment> Segments;
  bool Started = false;
  bool Broken = false;
};

bool Same(const TJpegSegment& A, const TJpegSegment& B) {
  return A.Marker == B.Marker && A.Start == B.Start && A.End == B.End && A.Skipped == B.Skipped &&
         A.Components == B.Components && A.Ss == B.Ss && A.Se == B.Se && A.Ah == B.Ah &&
         A.Al == B.Al;
}

TWalk WalkWhole(const QByteArray& Data, bool HeaderOnly) {
  TWalk Walk;
  TJpegSegmentReader Reader(Data, HeaderOnly);
  TJpegSegment Segment;
  qsizetype Last = 0;
  while (Reader.Next(Segment)) {
    if (Segment.Start < Last || Segment.End <= Segment.Start || Segment.End > Data.size())
      Fail("a segment out of place");
    if (Segment.Skipped > Segment.Start - Last) Fail("more skipped than lies between segments");
    if (Segment.Marker == kStartOfScan && Segment.Components.empty())
      Fail("a scan without components");
    Last = Segment.End;
    Walk.Segments.push_back(Segment);
  }
  Walk.Started = Reader.Started();
  Walk.Broken = Reader.Broken();
  return Walk;
}

// The walk over Data given Block bytes at a time: a walk that stops short resumes.
TWalk WalkInBlocks(const QByteArray& Data, qsizetype Block) {
  TWalk Walk;
  QByteArray Given = Data.left(Block);
  TJpegSegmentReader Reader(Given);
  TJpegSegment Segment;
  for (;;) {
    while (Reader.Next(Segment)) Walk.Segments.push_back(Segment);
    if (!Reader.Short() || Given.size() == Data.size()) break;
    Given.append(QByteArrayView(Data)
                     .sliced(Given.size())
                     .first(std::min(Block, Data.size() - Given.size())));
    Reader.Extend(Given);
  }
  Walk.Started = Reader.Started();
  Walk.Broken = Reader.Broken();
  return Walk;
}

bool SameWalk(const TWalk& A, const TWalk& B) {
  return A.Started == B.Started && A.Broken == B.Broken &&
         std::equal(A.Segments.begin(), A.Segments.end(), B.Segments.begin(), B.Segments.end(),
                    Same);
}

void CheckExtent(const QByteArray& Data, const TWalk& Whole, qsizetype Block) {
  TJpegExtent Extent;
  QByteArray Given;
  TJpegExtent::TState State = TJpegExtent::jeMore;
  while (State == TJpegExtent::jeMore && Given.size() < Data.size()) {
    Given.append(QByteArrayView(Data)
                     .sliced(Given.size())
                     .first(std::min(Block, Data.size() - Given.size())));
    State = Extent.Scan(Given);
  }
  const bool Ended = !Whole.Segments.empty() && Whole.Segments.back().Marker == kEndOfImage;
  if (Ended && (State != TJpegExtent::jeEnd || Extent.End() != Whole.Segments.back().End))
    Fail("the extent misses the end marker the walk found");
  if (State == TJpegExtent::jeEnd && Extent.End() > Data.size()) Fail("an extent past the data");
}

}  // namespace
}  // namespace larkspan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan;
  using namespace larkspan::fuzz;
  const QByteArray Bytes = InputBytes(Data, Size);
  // Small inputs byte by byte; a large one in at most some hundreds of blocks.
  const qsizetype Block =
      static_cast<qsizetype>(1 + Size / 256 + (Size == 0 ? 0 : Data[Size - 1] % 97));
  const TWalk Whole = WalkWhole(Bytes, false);
  if (!SameWalk(Whole, WalkInBlocks(Bytes, Block))) Fail("the walk in blocks differs");
  // Up to the first scan, the same segments; the scan ends after its header.
  const TWalk Header = WalkWhole(Bytes, true);
  for (size_t Index = 0; Index < Header.Segments.size() && Index < Whole.Segments.size(); ++Index) {
    const TJpegSegment& Segment = Header.Segments[Index];
    if (Segment.Marker != Whole.Segments[Index].Marker ||
        Segment.Start != Whole.Segments[Index].Start)
      Fail("the walk up to the first scan differs");
    if (Segment.Marker == kStartOfScan) break;
    if (!Same(Segment, Whole.Segments[Index])) Fail("a header segment differs");
  }
  CheckExtent(Bytes, Whole, Block);
  const int Scans = static_cast<int>(
      std::count_if(Whole.Segments.begin(), Whole.Segments.end(),
                    [](const TJpegSegment& Segment) { return Segment.Marker == kStartOfScan; }));
  if (CountJpegScans(Bytes) != Scans) Fail("the count of scans differs from the walk");
  if (HasSoundProgression(Bytes) && (Whole.Broken || !Whole.Started))
    Fail("a broken stream's progression found sound");
  return 0;
}
