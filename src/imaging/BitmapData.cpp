#include "imaging/BitmapData.h"

#include <QtEndian>
#include <algorithm>
#include <cstdlib>

#include "support/Error.h"

namespace larkspan {

namespace {

constexpr qint64 kFileHeaderSize = 14;
constexpr quint32 kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr quint32 kV4HeaderSize = 108;   // from here on the colour masks are in the header
constexpr quint32 kRgb = 0;
constexpr quint32 kRle8 = 1;
constexpr quint32 kRle4 = 2;
constexpr quint32 kBitFields = 3;

// What the reader takes from the headers to find and read the pixels.
struct TBitmapLayout {
  qint64 Width = 0;
  qint64 Height = 0;  // rows, whichever way they run
  int Bits = 0;
  quint32 Compression = kRgb;
  qint64 PixelsAt = 0;  // where the reader starts reading pixels
};

// The info header sizes the reader reads 32-bit fields from; it reads any other size as the
// OS/2 1.x header.
bool HasLongFields(quint32 InfoSize) {
  return InfoSize == 40 || InfoSize == 64 || InfoSize == 108 || InfoSize == 124;
}

qint64 PaletteBytes(int Bits, quint32 ColoursUsed, quint32 InfoSize) {
  if (Bits > 8) return 0;
  const qint64 Colours = ColoursUsed != 0 ? ColoursUsed : qint64{1} << Bits;
  return Colours * (InfoSize == kCoreHeaderSize ? 3 : 4);
}

[[noreturn]] void RaiseNotValid() {
  throw Error(QStringLiteral("Bitmap image is not valid"));
}

// The layout, or false for a header the reader refuses by itself.
bool ReadLayout(const QByteArray& Start, TBitmapLayout& Layout) {
  if (Start.size() < kFileHeaderSize + 12 || !Start.startsWith("BM")) return false;
  const char* Bytes = Start.constData();
  const qint64 DataOffset = qFromLittleEndian<quint32>(Bytes + 10);
  const quint32 InfoSize = qFromLittleEndian<quint32>(Bytes + 14);
  quint32 ColoursUsed = 0;
  if (HasLongFields(InfoSize)) {
    if (Start.size() < kBitmapHeadersBytes) return false;
    Layout.Width = qFromLittleEndian<qint32>(Bytes + 18);
    Layout.Height = std::llabs(qFromLittleEndian<qint32>(Bytes + 22));
    Layout.Bits = qFromLittleEndian<quint16>(Bytes + 28);
    Layout.Compression = qFromLittleEndian<quint32>(Bytes + 30);
    ColoursUsed = qFromLittleEndian<quint32>(Bytes + 46);
  } else {
    Layout.Width = qFromLittleEndian<qint16>(Bytes + 18);
    Layout.Height = std::llabs(qFromLittleEndian<qint16>(Bytes + 20));
    Layout.Bits = qFromLittleEndian<quint16>(Bytes + 24);
  }
  if (Layout.Width <= 0 || Layout.Height == 0 || ColoursUsed > 256) return false;
  const bool Masks = Layout.Compression == kBitFields && InfoSize < kV4HeaderSize;
  const qint64 TablesEnd = kFileHeaderSize + InfoSize + (Masks ? 12 : 0) +
                           PaletteBytes(Layout.Bits, ColoursUsed, InfoSize);
  Layout.PixelsAt = std::max(DataOffset, TablesEnd);
  return true;
}

// Bytes of a run-length coded stream, read a block at a time.
class TByteSource {
 public:
  explicit TByteSource(QIODevice& File) : File_(File) {}

  // False at the end of the file.
  bool Next(uchar& Byte) {
    if (At_ == Block_.size()) {
      Block_ = File_.read(kBlockSize);
      At_ = 0;
      if (Block_.isEmpty()) return false;
    }
    Byte = static_cast<uchar>(Block_[At_++]);
    return true;
  }

  bool Skip(int Count) {
    uchar Byte = 0;
    for (int i = 0; i < Count; ++i) {
      if (!Next(Byte)) return false;
    }
    return true;
  }

 private:
  static constexpr qint64 kBlockSize = 64 * 1024;
  QIODevice& File_;
  QByteArray Block_;
  qsizetype At_ = 0;
};

// Bytes of an absolute run of Count pixels, padded to a 16-bit boundary.
int AbsoluteRunBytes(int Count, quint32 Compression) {
  const int Bytes = Compression == kRle4 ? (Count + 1) / 2 : Count;
  return (Bytes + 1) / 2 * 2;
}

// True when the stream reaches its end code, or the end of its last row, within the file.
bool RunLengthStreamIsWhole(QIODevice& File, const TBitmapLayout& Layout) {
  if (!File.seek(Layout.PixelsAt)) return false;
  TByteSource Source(File);
  qint64 Row = 0;
  uchar Count = 0;
  uchar Code = 0;
  while (Row < Layout.Height) {
    if (!Source.Next(Count) || !Source.Next(Code)) return false;
    if (Count != 0) continue;    // Count pixels of one value
    if (Code == 1) return true;  // end of the bitmap
    if (Code == 0) {
      ++Row;
    } else if (Code == 2) {
      uchar Right = 0;
      uchar Down = 0;
      if (!Source.Next(Right) || !Source.Next(Down)) return false;
      // As the reader does, a move past the last row stays in it.
      Row = std::min(Row + Down, Layout.Height - 1);
    } else if (!Source.Skip(AbsoluteRunBytes(Code, Layout.Compression))) {
      return false;
    }
  }
  return true;
}

bool HoldsItsPixels(QIODevice& File, const TBitmapLayout& Layout) {
  if (Layout.Compression == kRle8 || Layout.Compression == kRle4)
    return RunLengthStreamIsWhole(File, Layout);
  const qint64 Stride = (Layout.Width * Layout.Bits + 31) / 32 * 4;
  const qint64 Left = File.size() - Layout.PixelsAt;
  return Left >= 0 && Stride <= Left / Layout.Height;
}

}  // namespace

void CheckBitmapData(QIODevice& File) {
  TBitmapLayout Layout;
  if (!ReadLayout(File.peek(kBitmapHeadersBytes), Layout)) return;
  const bool Whole = HoldsItsPixels(File, Layout);
  if (!File.seek(0) || !Whole) RaiseNotValid();
}

}  // namespace larkspan

namespace larkspan {

qint64 DeclaredBitmapPixels(const QByteArray& FileStart) {
  TBitmapLayout Layout;
  return ReadLayout(FileStart, Layout) ? Layout.Width * Layout.Height : 0;
}

}  // namespace larkspan
