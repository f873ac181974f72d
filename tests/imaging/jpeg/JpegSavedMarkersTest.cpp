// What the APP markers libjpeg saved say: the ICC profile joined from its APP2 chunks.
#include <gtest/gtest.h>

#include <QByteArray>
#include <array>
#include <vector>

#include "imaging/jpeg/JpegSavedMarkers.h"

namespace larkspan {
namespace {

// A list of saved markers as libjpeg links them.
class TMarkerList {
 public:
  // The explicit length 12 keeps the identifier's closing zero byte, which a plain C string
  // conversion would drop; the sequence number and the count follow as one byte each, then the
  // part.
  TMarkerList& Icc(int Sequence, int Count, const QByteArray& Part) {
    return Add(JPEG_APP0 + 2,
               QByteArray("ICC_PROFILE\0", 12) + char(Sequence) + char(Count) + Part);
  }

  TMarkerList& Add(int Code, const QByteArray& Payload) {
    Payloads_.push_back(Payload);
    Markers_.push_back(jpeg_marker_struct{});
    Markers_.back().marker = static_cast<UINT8>(Code);
    return *this;
  }

  // Links are made here, not in Add, because a growing vector moves its elements and would leave
  // earlier next pointers dangling. The list owns the markers and their bytes, so the pointer
  // holds only until the next Add or the end of the list.
  jpeg_saved_marker_ptr Head() {
    for (std::size_t i = 0; i < Markers_.size(); ++i) {
      Markers_[i].data = reinterpret_cast<JOCTET*>(Payloads_[i].data());
      Markers_[i].data_length = static_cast<unsigned int>(Payloads_[i].size());
      Markers_[i].original_length = Markers_[i].data_length;
      Markers_[i].next = i + 1 < Markers_.size() ? &Markers_[i + 1] : nullptr;
    }
    return Markers_.empty() ? nullptr : &Markers_[0];
  }

 private:
  std::vector<QByteArray> Payloads_;
  std::vector<jpeg_marker_struct> Markers_;
};

struct TChunkCase {
  const char* Name;
  std::vector<std::array<int, 2>> Chunks;  // sequence number, count; chunk n holds "<n>"
  // Empty both for refused chunks and for no chunks at all: the comparison does not tell a null
  // array from an empty one.
  QByteArray Expected;
};

TEST(IccChunks, AreJoinedInOrderOrRefusedWhole) {
  const std::vector<TChunkCase> Cases = {
      {"one chunk", {{1, 1}}, "<1>"},
      {"three in order", {{1, 3}, {2, 3}, {3, 3}}, "<1><2><3>"},
      {"three out of order", {{3, 3}, {1, 3}, {2, 3}}, "<1><2><3>"},
      {"none", {}, ""},
      {"a chunk missing", {{1, 3}, {3, 3}}, ""},
      {"a chunk twice", {{1, 2}, {1, 2}, {2, 2}}, ""},
      {"sequence zero", {{0, 1}, {1, 1}}, ""},
      {"sequence beyond the count", {{1, 2}, {3, 2}, {2, 2}}, ""},
      {"counts disagree", {{1, 2}, {2, 3}}, ""},
      {"count zero", {{1, 0}}, ""},
  };
  for (const TChunkCase& Case : Cases) {
    // Markers of other kinds stand before and after the chunks, so even the case without chunks
    // passes a list of two.
    TMarkerList Markers;
    Markers.Add(JPEG_APP0 + 1, "Exif\0\0 not a profile");
    for (const auto& [Sequence, Count] : Case.Chunks)
      Markers.Icc(Sequence, Count, "<" + QByteArray::number(Sequence) + ">");
    Markers.Add(JPEG_APP0 + 2, "MPF\0 another APP2");
    EXPECT_EQ(JpegIccProfile(Markers.Head()), Case.Expected) << Case.Name;
  }
}

TEST(IccChunks, AnEmptyChunkHeaderIsNoChunk) {
  TMarkerList Markers;
  // Fourteen bytes are the identifier, sequence 1 and count 1, with no profile byte after them.
  Markers.Add(JPEG_APP0 + 2, QByteArray("ICC_PROFILE\0\1\1", 14));
  EXPECT_TRUE(JpegIccProfile(Markers.Head()).isEmpty());
}

}  // namespace
}  // namespace larkspan
