#pragma once

// Transforms given to the primary image of a HEIF or AVIF file that heif-enc wrote: heif-enc
// writes no irot, imir or clap, so a test adds the property box as an encoder that writes one
// would (header only: Qt Core alone).

#include <QByteArray>
#include <QtEndian>
#include <stdexcept>

namespace larkspan::test {

namespace heif_properties {

inline void Need(const QByteArray& Data, qsizetype At, qsizetype Bytes) {
  if (At < 0 || Bytes < 0 || At + Bytes > Data.size())
    throw std::runtime_error("the HEIF file ends inside a box");
}

inline quint64 Number(const QByteArray& Data, qsizetype At, int Bytes) {
  Need(Data, At, Bytes);
  quint64 Value = 0;
  for (int i = 0; i < Bytes; ++i) Value = (Value << 8) | static_cast<uchar>(Data[At + i]);
  return Value;
}

inline void SetNumber(QByteArray& Data, qsizetype At, int Bytes, quint64 Value) {
  Need(Data, At, Bytes);
  for (int i = Bytes - 1; i >= 0; --i, Value >>= 8) Data[At + i] = static_cast<char>(Value & 255);
}

inline QByteArray BigEndian(quint64 Value, int Bytes) {
  QByteArray Out(Bytes, '\0');
  SetNumber(Out, 0, Bytes, Value);
  return Out;
}

// A box of 32-bit size found among the boxes from Start to End.
struct TFound {
  qsizetype At = -1;
  qsizetype Size = 0;
  qsizetype End() const { return At + Size; }
};

inline TFound Child(const QByteArray& Data, qsizetype Start, qsizetype End, const char* Type) {
  for (qsizetype At = Start; At + 8 <= End;) {
    const auto Size = static_cast<qsizetype>(Number(Data, At, 4));
    if (Size < 8) break;
    if (Data.mid(At + 4, 4) == Type) return {At, Size};
    At += Size;
  }
  throw std::runtime_error(std::string("the HEIF file has no '") + Type + "' box there");
}

inline int BoxCount(const QByteArray& Data, qsizetype Start, qsizetype End) {
  int Count = 0;
  for (qsizetype At = Start; At + 8 <= End; At += static_cast<qsizetype>(Number(Data, At, 4)))
    ++Count;
  return Count;
}

// The children of the meta box (a full box) at Meta.
inline TFound MetaChild(const QByteArray& Data, const TFound& Meta, const char* Type) {
  return Child(Data, Meta.At + 12, Meta.End(), Type);
}

// Moves the file offsets of iloc at or past After by Count bytes.
inline void ShiftFileOffsets(QByteArray& Data, const TFound& Meta, qsizetype After,
                             qsizetype Count) {
  const TFound Iloc = MetaChild(Data, Meta, "iloc");
  const auto Version = static_cast<int>(Number(Data, Iloc.At + 8, 1));
  const auto Sizes = static_cast<int>(Number(Data, Iloc.At + 12, 2));
  const int OffsetBytes = Sizes >> 12, LengthBytes = (Sizes >> 8) & 15,
            BaseBytes = (Sizes >> 4) & 15;
  const int IndexBytes = Version >= 1 ? Sizes & 15 : 0;
  const int IdBytes = Version == 2 ? 4 : 2;
  const quint64 Items = Number(Data, Iloc.At + 14, IdBytes);
  qsizetype Pos = Iloc.At + 14 + IdBytes;
  const auto Moved = [&](quint64 Value) { return Value + static_cast<quint64>(Count); };
  for (quint64 Item = 0; Item < Items; ++Item) {
    Pos += IdBytes;
    const quint64 Method = Version >= 1 ? Number(Data, Pos, 2) & 15 : 0;
    Pos += Version >= 1 ? 4 : 2;
    const quint64 Base = Number(Data, Pos, BaseBytes);
    const bool BaseMoves = Method == 0 && BaseBytes > 0 && Base >= static_cast<quint64>(After);
    if (BaseMoves) SetNumber(Data, Pos, BaseBytes, Moved(Base));
    Pos += BaseBytes;
    const quint64 Extents = Number(Data, Pos, 2);
    Pos += 2;
    for (quint64 Extent = 0; Extent < Extents; ++Extent) {
      Pos += IndexBytes;
      const quint64 Offset = Number(Data, Pos, OffsetBytes);
      if (Method == 0 && !BaseMoves && Base + Offset >= static_cast<quint64>(After))
        SetNumber(Data, Pos, OffsetBytes, Moved(Offset));
      Pos += OffsetBytes + LengthBytes;
    }
  }
}

inline void Grow(QByteArray& Data, qsizetype Box, qsizetype Count) {
  SetNumber(Data, Box, 4, Number(Data, Box, 4) + static_cast<quint64>(Count));
}

}  // namespace heif_properties

// A plain (not full) box of Type holding Body.
inline QByteArray HeifBox(const char* Type, const QByteArray& Body) {
  return heif_properties::BigEndian(static_cast<quint64>(Body.size()) + 8, 4) +
         QByteArray(Type, 4) + Body;
}

// irot: QuarterTurns anticlockwise.
inline QByteArray IrotProperty(int QuarterTurns) {
  return HeifBox("irot", QByteArray(1, static_cast<char>(QuarterTurns & 3)));
}

// imir: mirrored about a vertical axis (Axis 0) or a horizontal one (Axis 1).
inline QByteArray ImirProperty(int Axis) {
  return HeifBox("imir", QByteArray(1, static_cast<char>(Axis & 1)));
}

// clap: a clean aperture of Width x Height whose centre lies Horizontal and Vertical pixels
// off the image's centre, each as a fraction over 1.
inline QByteArray ClapProperty(quint32 Width, quint32 Height, qint32 Horizontal, qint32 Vertical) {
  using heif_properties::BigEndian;
  const auto Signed = [](qint32 Value) {
    return static_cast<quint64>(static_cast<quint32>(Value));
  };
  return HeifBox("clap", BigEndian(Width, 4) + BigEndian(1, 4) + BigEndian(Height, 4) +
                             BigEndian(1, 4) + BigEndian(Signed(Horizontal), 4) + BigEndian(1, 4) +
                             BigEndian(Signed(Vertical), 4) + BigEndian(1, 4));
}

// The HEIF file File (as heif-enc writes it: ipma of 16-bit item ids and 1-byte property
// indices) with Property added to its primary image, marked essential: the box goes at the end
// of ipco, its index into the primary's ipma entry, and the offsets of the data after the meta
// box move along. Throws std::runtime_error for a file of another shape.
inline QByteArray WithPrimaryProperty(QByteArray File, const QByteArray& Property) {
  using namespace heif_properties;
  const TFound Meta = Child(File, 0, File.size(), "meta");
  const TFound Pitm = MetaChild(File, Meta, "pitm");
  const quint64 Primary = Number(File, Pitm.At + 12, Number(File, Pitm.At + 8, 1) == 0 ? 2 : 4);
  const TFound Iprp = MetaChild(File, Meta, "iprp");
  TFound Ipco = Child(File, Iprp.At + 8, Iprp.End(), "ipco");
  TFound Ipma = Child(File, Iprp.At + 8, Iprp.End(), "ipma");
  if (Number(File, Ipma.At + 8, 1) != 0 || (Number(File, Ipma.At + 11, 1) & 1) != 0)
    throw std::runtime_error("an ipma of wide item ids or property indices");
  const int Index = BoxCount(File, Ipco.At + 8, Ipco.End()) + 1;
  if (Index > 127) throw std::runtime_error("too many properties");
  qsizetype CountAt = -1;
  qsizetype Pos = Ipma.At + 16;
  for (quint64 Entry = Number(File, Ipma.At + 12, 4); Entry > 0 && CountAt < 0; --Entry) {
    if (Number(File, Pos, 2) == Primary) CountAt = Pos + 2;
    Pos += 3 + static_cast<qsizetype>(Number(File, Pos + 2, 1));
  }
  if (CountAt < 0) throw std::runtime_error("the primary image has no properties");
  const qsizetype MetaEnd = Meta.End();
  const qsizetype Added = Property.size() + 1;
  const qsizetype IndexAt = CountAt + 1 + static_cast<qsizetype>(Number(File, CountAt, 1));
  // The later place first, so that the earlier one stays where it was found.
  const auto AddIndex = [&] {
    File.insert(IndexAt, static_cast<char>(0x80 | Index));
    SetNumber(File, CountAt, 1, Number(File, CountAt, 1) + 1);
  };
  if (IndexAt > Ipco.End()) {
    AddIndex();
    File.insert(Ipco.End(), Property);
    Ipma.At += Property.size();
  } else {
    File.insert(Ipco.End(), Property);
    AddIndex();
    Ipco.At += 1;
  }
  Grow(File, Meta.At, Added);
  Grow(File, Iprp.At, Added);
  Grow(File, Ipco.At, Property.size());
  Grow(File, Ipma.At, 1);
  ShiftFileOffsets(File, {Meta.At, Meta.Size + Added}, MetaEnd, Added);
  return File;
}

}  // namespace larkspan::test
