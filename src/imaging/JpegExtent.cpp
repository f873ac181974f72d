#include "imaging/JpegExtent.h"

#include <QtEndian>

#include "imaging/JpegScans.h"

namespace larkspan {

namespace {

constexpr uchar kMarkerPrefix = 0xFF;
constexpr uchar kStartOfImage = 0xD8;
constexpr uchar kEndOfImage = 0xD9;

// Markers that stand alone, without a length: restarts, TEM and a stuffed zero byte.
bool StandsAlone(uchar Code) {
  return Code == 0x00 || Code == 0x01 || (Code >= 0xD0 && Code <= 0xD8);
}

// A frame header's marker, length, precision, height and width.
constexpr qsizetype kFrameHeaderBytes = 9;

}  // namespace

TJpegExtent::TState TJpegExtent::Finish(qsizetype End) {
  End_ = End;
  return jeEnd;
}

void TJpegExtent::ReadFrameHeader(const uchar* Segment) {
  if (DeclaredPixels_ != 0) return;
  const qint64 Height = qFromBigEndian<quint16>(Segment + 5);
  const qint64 Width = qFromBigEndian<quint16>(Segment + 7);
  DeclaredPixels_ = Width * Height;
}

TJpegExtent::TState TJpegExtent::Scan(const QByteArray& Data) {
  const auto* Bytes = reinterpret_cast<const uchar*>(Data.constData());
  const qsizetype Size = Data.size();
  if (Next_ == 0) {
    if (Size < 2) return jeMore;
    if (Bytes[0] != kMarkerPrefix || Bytes[1] != kStartOfImage) return Finish(Size);
    Next_ = 2;
  }
  while (Next_ < Size) {
    // Anything up to the next marker is entropy-coded data, or garbage the library skips.
    qsizetype At = Next_;
    while (At < Size && Bytes[At] != kMarkerPrefix) ++At;
    if (At + 1 >= Size) {
      Next_ = At;
      return jeMore;
    }
    const uchar Code = Bytes[At + 1];
    if (Code == kMarkerPrefix) {  // a fill byte before the marker
      Next_ = At + 1;
    } else if (Code == kEndOfImage) {
      return Finish(At + 2);
    } else if (StandsAlone(Code)) {
      Next_ = At + 2;
    } else {
      const qsizetype Needed = IsJpegFrameMarker(Code) ? kFrameHeaderBytes : 4;
      if (At + Needed > Size) {
        Next_ = At;
        return jeMore;
      }
      if (IsJpegFrameMarker(Code)) ReadFrameHeader(Bytes + At);
      Next_ = At + 2 + qFromBigEndian<quint16>(Bytes + At + 2);
    }
  }
  return jeMore;
}

}  // namespace larkspan
