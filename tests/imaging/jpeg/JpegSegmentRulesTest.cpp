// The one walk over a stream's segments serves both where a stream ends (TJpegExtent) and what
// its segments are (TJpegSegmentReader): the bytes that stand alone inside entropy-coded data
// and between segments decide both, by the rules libjpeg reads a stream by.
#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "imaging/jpeg/JpegExtent.h"
#include "imaging/jpeg/JpegScans.h"

namespace larkspan {
namespace {

struct TWalkCase {
  const char* Name;
  QByteArray Body;               // after the start marker
  std::vector<int> Markers;      // the segments found, in order
  bool Broken;                   // the walk breaks before the end marker
  std::vector<qsizetype> Skips;  // each segment's Skipped, when not all zero
};

void PrintTo(const TWalkCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

QByteArray Bytes(std::initializer_list<int> Values) {
  QByteArray Out;
  for (const int Value : Values) Out.append(static_cast<char>(Value));
  return Out;
}

// A scan header of one component, the whole spectrum.
const QByteArray kScan = Bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
const QByteArray kEnd = Bytes({0xFF, 0xD9});
const QByteArray kTable = Bytes({0xFF, 0xC4, 0x00, 0x03, 0x00});

QByteArray Stream(const QByteArray& Body) {
  return Bytes({0xFF, 0xD8}) + Body;
}

std::vector<TWalkCase> WalkCases() {
  return {
      {"stuffed zero in the data",
       kScan + Bytes({0x12, 0xFF, 0x00, 0x34}) + kEnd,
       {0xDA, 0xD9},
       false,
       {}},
      {"restart in the data",
       kScan + Bytes({0x12, 0xFF, 0xD3, 0x34}) + kEnd,
       {0xDA, 0xD9},
       false,
       {}},
      {"fill bytes before the end",
       kScan + Bytes({0x12, 0xFF, 0xFF, 0xFF, 0xD9}),
       {0xDA, 0xD9},
       false,
       {}},
      {"fill byte before a stuffed zero",
       kScan + Bytes({0x12, 0xFF, 0xFF, 0x00, 0x34}) + kEnd,
       {0xDA, 0xD9},
       false,
       {}},
      // libjpeg stops a scan's data at any other marker: TEM ends it, and what follows is
      // skipped up to the next marker.
      {"TEM ends the data",
       kScan + Bytes({0x12, 0xFF, 0x01, 0x34}) + kEnd,
       {0xDA, 0x01, 0xD9},
       false,
       {0, 0, 1}},
      {"a table between scans",
       kScan + Bytes({0x12}) + kTable + kScan + Bytes({0x56}) + kEnd,
       {0xDA, 0xC4, 0xDA, 0xD9},
       false,
       {}},
      // A second start marker: the library refuses the stream there.
      {"start marker in the data",
       kScan + Bytes({0x12, 0xFF, 0xD8, 0x34}) + kEnd,
       {0xDA},
       true,
       {}},
      {"start marker between segments",
       kTable + Bytes({0xFF, 0xD8}) + kScan + kEnd,
       {0xC4},
       true,
       {}},
      {"bytes between segments",
       kTable + Bytes({0x00, 0x11}) + kScan + kEnd,
       {0xC4, 0xDA, 0xD9},
       false,
       {0, 2, 0}},
      {"stuffed zero between segments",
       kTable + Bytes({0xFF, 0x00}) + kScan + kEnd,
       {0xC4, 0xDA, 0xD9},
       false,
       {0, 2, 0}},
      {"restart between segments",
       kTable + Bytes({0xFF, 0xD0}) + kScan + kEnd,
       {0xC4, 0xD0, 0xDA, 0xD9},
       false,
       {}},
      {"length under two", Bytes({0xFF, 0xE1, 0x00, 0x01}) + kScan + kEnd, {}, true, {}},
  };
}

class JpegWalkRulesTest : public testing::TestWithParam<TWalkCase> {};

TEST_P(JpegWalkRulesTest, ReaderAndExtentAgree) {
  const TWalkCase& Case = GetParam();
  const QByteArray Data = Stream(Case.Body);
  TJpegSegmentReader Reader(Data);
  std::vector<int> Markers;
  std::vector<qsizetype> Skips;
  TJpegSegment Segment;
  qsizetype Previous = 2;
  while (Reader.Next(Segment)) {
    Markers.push_back(Segment.Marker);
    Skips.push_back(Segment.Skipped);
    EXPECT_GE(Segment.Start, Previous);
    Previous = Segment.End;
  }
  EXPECT_EQ(Markers, Case.Markers);
  EXPECT_EQ(Reader.Broken(), Case.Broken);
  if (!Case.Skips.empty()) {
    EXPECT_EQ(Skips, Case.Skips);
  }
  if (!Case.Broken) {
    EXPECT_EQ(Previous, Data.size());
  }

  // The stream's end, found as a file is read, whole or a byte at a time.
  for (const qsizetype Step : {Data.size(), qsizetype{1}}) {
    TJpegExtent Extent;
    QByteArray Read;
    TJpegExtent::TState State = TJpegExtent::jeMore;
    while (State == TJpegExtent::jeMore && Read.size() < Data.size()) {
      Read += Data.mid(Read.size(), Step);
      State = Extent.Scan(Read);
    }
    EXPECT_EQ(State == TJpegExtent::jeEnd, !Case.Broken) << Step;
    if (State == TJpegExtent::jeEnd) {
      EXPECT_EQ(Extent.End(), Data.size()) << Step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, JpegWalkRulesTest, testing::ValuesIn(WalkCases()));

// A stream's end is the first end marker outside every segment: not one inside a segment (an
// Exif thumbnail), nor what follows it (a motion photo's video).
TEST(JpegExtentTest, EndsAtTheFirstEndMarkerOutsideSegments) {
  const QByteArray Thumbnail = Bytes({0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xD8, 0xFF, 0xD9});
  const QByteArray Data = Stream(Thumbnail + kScan + Bytes({0x12}) + kEnd);
  TJpegExtent Extent;
  ASSERT_EQ(Extent.Scan(Data + QByteArray("video", 5) + kEnd), TJpegExtent::jeEnd);
  EXPECT_EQ(Extent.End(), Data.size());

  const QByteArray NotJpeg("GIF89a");
  TJpegExtent Other;
  ASSERT_EQ(Other.Scan(NotJpeg), TJpegExtent::jeEnd);
  EXPECT_EQ(Other.End(), NotJpeg.size());
}

}  // namespace
}  // namespace larkspan
