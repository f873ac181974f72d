/*
 * Walks a stream's marker segments as its bytes arrive, until the end marker gives the stream's
 * end, and notes the declared picture size on the way. Scan drives the segment reader, which keeps
 * its place between calls.
 */
#include "imaging/jpeg/JpegExtent.h"

#include <QtEndian>

namespace larkspan {

namespace {

// A frame header's marker, length, precision, height and width.
constexpr qsizetype kFrameHeaderBytes = 9;

}  // namespace

const QByteArray TJpegExtent::kNoData;

TJpegExtent::TState TJpegExtent::Finish(qsizetype End) {
  End_ = End;
  return jeEnd;
}

void TJpegExtent::ReadFrameHeader(const QByteArray& Data, qsizetype At) {
  if (DeclaredPixels_ != 0) return;
  const auto* Segment = reinterpret_cast<const uchar*>(Data.constData()) + At;
  // The marker (2 bytes), length (2) and precision (1) come first, so the height starts at byte 5:
  // 0x04 0x38 there reads as 1080.
  const qint64 Height = qFromBigEndian<quint16>(Segment + 5);
  const qint64 Width = qFromBigEndian<quint16>(Segment + 7);
  DeclaredPixels_ = Width * Height;
}

TJpegExtent::TState TJpegExtent::Scan(const QByteArray& Data) {
  Reader_.Extend(Data);
  TJpegSegment Segment;
  while (Reader_.Next(Segment)) {
    if (Segment.Marker == kEndOfImage) return Finish(Segment.End);
    if (IsJpegFrameMarker(Segment.Marker) && Segment.End - Segment.Start >= kFrameHeaderBytes)
      ReadFrameHeader(Data, Segment.Start);
  }
  if (!Reader_.Short() && !Reader_.Broken() && !Reader_.Started()) return Finish(Data.size());
  return jeMore;
}

}  // namespace larkspan
