// The preview's own decoder of a progressive JPEG's DC scans, from a description of the file
// whose fields the mutator changes one at a time: the frame, the restart interval, the DC
// Huffman tables and the scans, written out as a JPEG. Where the decoder serves, its picture
// must be the library's of the same DC scans; a table or scan it does not take is left to the
// library, and nothing is ever written or read outside its tables.
//
// The description, byte by byte (a field past its end reads as 0):
//   flags (bit 0: three components, else grey); width and height, each 64 more than its byte;
//   for each component its sampling (h << 4 | v) and the DC step of its quantisation table;
//   the restart interval in MCUs, two bytes (0: none);
//   two DC tables, each 16 counts of codes by length, then as many symbols as they add up to
//   (fewer when the description ends first);
//   then scans up to its end, each: the components it holds (bit 0 the first), Ss, Se,
//   Ah << 4 | Al, its table selectors (DC << 4 | AC), the count of its data bytes, the bytes.

#include <QByteArray>

#include "FuzzInput.h"

namespace larkspan::fuzz {
namespace {

class TFields {
 public:
  TFields(const std::uint8_t* Data, std::size_t Size) : Data_(Data), Size_(Size) {}
  int Byte() { return At_ < Size_ ? Data_[At_++] : 0; }
  bool Ended() const { return At_ >= Size_; }
  QByteArray Bytes(int Count) {
    const std::size_t Taken = std::min(Size_ - std::min(At_, Size_), std::size_t(Count));
    const QByteArray Read(reinterpret_cast<const char*>(Data_ + At_),
                          static_cast<qsizetype>(Taken));
    At_ += Taken;
    return Read;
  }

 private:
  const std::uint8_t* Data_;
  std::size_t Size_;
  std::size_t At_ = 0;
};

QByteArray Segment(int Marker, const QByteArray& Body) {
  QByteArray Bytes(2, '\xFF');
  Bytes[1] = static_cast<char>(Marker);
  Bytes += static_cast<char>((Body.size() + 2) >> 8);
  Bytes += static_cast<char>(Body.size() + 2);
  return Bytes + Body;
}

QByteArray Big16(int Value) {
  QByteArray Bytes(2, '\0');
  Bytes[0] = static_cast<char>(Value >> 8);
  Bytes[1] = static_cast<char>(Value);
  return Bytes;
}

// The JPEG the description gives, and the sides of its picture.
QByteArray Serialised(TFields& Fields, int& Width, int& Height) {
  const int Components = (Fields.Byte() & 1) != 0 ? 3 : 1;
  Width = 64 + Fields.Byte();
  Height = 64 + Fields.Byte();
  QByteArray Jpeg("\xFF\xD8", 2);
  QByteArray Frame =
      QByteArray(1, '\x08') + Big16(Height) + Big16(Width) + static_cast<char>(Components);
  for (int Index = 0; Index < Components; ++Index) {
    const char Sampling = static_cast<char>(Fields.Byte());
    Frame += QByteArray(1, static_cast<char>(Index + 1)) + Sampling + static_cast<char>(Index);
    // Table Index: the DC step, then AC steps the DC planes never read.
    const int Step = std::max(Fields.Byte(), 1);
    Jpeg += Segment(0xDB, QByteArray(1, static_cast<char>(Index)) + static_cast<char>(Step) +
                              QByteArray(63, '\x10'));
  }
  Jpeg += Segment(0xC2, Frame);
  const int Restart = Fields.Byte() << 8 | Fields.Byte();
  if (Restart != 0) Jpeg += Segment(0xDD, Big16(Restart));
  for (int Table = 0; Table < 2; ++Table) {
    QByteArray Counts = Fields.Bytes(16);
    int Total = 0;
    for (const char Count : Counts) Total += static_cast<unsigned char>(Count);
    Jpeg += Segment(0xC4, QByteArray(1, static_cast<char>(Table)) + Counts + Fields.Bytes(Total));
  }
  // One AC table for the AC scans, which the library wants defined though it skips them.
  Jpeg += Segment(0xC4, QByteArray("\x10\x01", 2) + QByteArray(15, '\0') + '\0');
  while (!Fields.Ended()) {
    const int Selected = Fields.Byte();
    QByteArray Scan;
    char Count = 0;
    for (int Index = 0; Index < Components; ++Index) {
      if ((Selected >> Index & 1) == 0) continue;
      ++Count;
      Scan += static_cast<char>(Index + 1);
      Scan += '\0';  // the selectors, set below
    }
    if (Count == 0) continue;
    const char Ss = static_cast<char>(Fields.Byte());
    const char Se = static_cast<char>(Fields.Byte());
    const char Approximation = static_cast<char>(Fields.Byte());
    const char Tables = static_cast<char>(Fields.Byte());
    for (int Index = 1; Index < Scan.size(); Index += 2) Scan[Index] = Tables;
    Jpeg += Segment(0xDA, Count + Scan + Ss + Se + Approximation);
    Jpeg += Fields.Bytes(Fields.Byte());
  }
  return Jpeg + QByteArray("\xFF\xD9", 2);
}

}  // namespace
}  // namespace larkspan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan::fuzz;
  TFields Fields(Data, Size);
  int Width = 0;
  int Height = 0;
  const QByteArray Jpeg = Serialised(Fields, Width, Height);
  // A box the decoder's scale selection meets at 1/8, where every block is one pixel.
  if (!CompareDcPlanes(Jpeg, {(Width + 15) / 16, (Height + 15) / 16}))
    Refused(QStringLiteral("the DC planes did not serve"));
  return 0;
}
