// Any bytes as a JPEG through the gallery's decode-once paths: the lossless baseline streams
// made per box, and a progressive file's DC scans alone, which serve a box only when its
// header said they may. Each call ends in a clean Error or a
// stream; a stream loads as a sound picture, with the very pixels LoadFittedBitmap gives the
// file itself whenever both load.

#include <QSize>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "imaging/PictureLoader.h"
#include "imaging/jpeg/JpegTranscode.h"
#include "support/Error.h"

namespace {

using namespace larkspan;
using namespace larkspan::fuzz;

bool SameRows(const QImage& A, const QImage& B) {
  if (A.size() != B.size() || A.format() != B.format()) return false;
  for (int Y = 0; Y < A.height(); ++Y) {
    if (std::memcmp(A.constScanLine(Y), B.constScanLine(Y), static_cast<size_t>(A.width()) * 3))
      return false;
  }
  return true;
}

void CheckStream(const QString& File, const QByteArray& Stream, TBox Box, const QImage& Direct) {
  if (Stream.isEmpty()) return;
  QImage Bitmap;
  try {
    LoadFittedJpegData(File, Stream, Bitmap, Box.Width, Box.Height);
  } catch (const Error&) {
    return;
  }
  if (Bitmap.format() != QImage::Format_BGR888 || Bitmap.width() < 1 ||
      Bitmap.width() > Box.Width || Bitmap.height() < 1 || Bitmap.height() > Box.Height)
    Fail("a stream loads as an unsound picture");
  if (!Direct.isNull() && !SameRows(Bitmap, Direct))
    Fail("a stream loads with other pixels than the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const QString File = WriteInput(Data, Size, QStringLiteral("input.jpg"));
  const TBox Box = BoxFor(Data, Size);
  const QByteArray Bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  QImage Direct;
  try {
    LoadFittedBitmap(File, Direct, Box.Width, Box.Height, false);
  } catch (const Error& Failure) {
    Direct = QImage();
    Refused(Failure.message());
  }
  std::vector<QByteArray> Streams;
  try {
    Streams = TranscodeForBoxes(Bytes, {QSize(Box.Width, Box.Height)});
  } catch (const Error&) {
  }
  const bool MayServe = DcScansMayServe(Bytes, QSize(Box.Width, Box.Height));  // never throws
  try {
    Streams.push_back(DcScansForBox(Bytes, QSize(Box.Width, Box.Height)));
    if (!Streams.back().isEmpty() && !MayServe)
      Fail("the DC scans serve a box the header said they could not");
  } catch (const Error&) {
  }
  for (const QByteArray& Stream : Streams) CheckStream(File, Stream, Box, Direct);
  return 0;
}
