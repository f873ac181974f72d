#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "imaging/jpeg/JpegScans.h"

namespace larkspan {

// Finds where a JPEG stream ends as libjpeg reads it: at the first end marker (EOI) outside
// every marker segment, whatever follows (phones append a video to a motion photo's JPEG;
// a file may be padded). The segments are walked by TJpegSegmentReader's rules, so an end
// marker inside one (an Exif thumbnail) does not count. A stream that breaks first (a second
// start marker, a length under two) has no end.
class TJpegExtent {
 public:
  enum TState {
    jeMore,  // no end yet: give more of the file
    jeEnd,   // End() is known; nothing after it is read by the library
  };

  // Scans Data from where the last call stopped; between calls Data only grows at its end.
  // A stream that does not begin with the start marker ends at once: the library refuses
  // it from its first two bytes.
  TState Scan(const QByteArray& Data);

  // One past the end marker, or the bytes given when the stream is not a JPEG.
  qsizetype End() const { return End_; }

  // Width x height of the first frame header seen, else 0.
  qint64 DeclaredPixels() const { return DeclaredPixels_; }

 private:
  TState Finish(qsizetype End);
  void ReadFrameHeader(const QByteArray& Data, qsizetype At);

  static const QByteArray kNoData;
  TJpegSegmentReader Reader_{kNoData};
  qsizetype End_ = 0;
  qint64 DeclaredPixels_ = 0;
};

}  // namespace larkspan
