#include "imaging/HeifBoxes.h"

#include <QtEndian>

#include <algorithm>

#include "support/Error.h"

namespace larkspan {

namespace {

// A damaged box: the reader stops, the caller names the photo.
struct TBoxError {
  const char* Reason;
};

[[noreturn]] void Fail(const char* Reason) {
  throw TBoxError{Reason};
}

// Reads big-endian numbers from a span of bytes held in memory, never past its end.
class TCursor {
 public:
  TCursor(const char* Data, qint64 Size) : Data_(Data), Size_(Size) {}

  qint64 Left() const { return Size_ - Pos_; }
  qint64 Pos() const { return Pos_; }
  const char* Here() const { return Data_ + Pos_; }
  void Skip(qint64 Count) {
    Need(Count);
    Pos_ += Count;
  }
  void Need(qint64 Count) const {
    if (Count < 0 || Count > Left()) Fail("a box runs past its end");
  }
  quint64 Number(int Bytes) {
    Need(Bytes);
    quint64 Value = 0;
    for (int i = 0; i < Bytes; ++i) Value = (Value << 8) | static_cast<uchar>(Data_[Pos_ + i]);
    Pos_ += Bytes;
    return Value;
  }
  quint32 U8() { return static_cast<quint32>(Number(1)); }
  quint32 U16() { return static_cast<quint32>(Number(2)); }
  quint32 U32() { return static_cast<quint32>(Number(4)); }
  QByteArray FourCc() {
    Need(4);
    const QByteArray Code(Data_ + Pos_, 4);
    Pos_ += 4;
    return Code;
  }
  // A string ended by a zero byte, or by the end of the span.
  QByteArray String() {
    const char* Start = Here();
    const char* End = std::find(Start, Data_ + Size_, '\0');
    const qint64 Length = End - Start;
    Pos_ += std::min(Left(), Length + 1);
    return QByteArray(Start, Length);
  }
  // A count of entries of at least MinBytes each, checked against the bytes left.
  quint32 Count(quint32 Value, qint64 MinBytes) const {
    if (static_cast<qint64>(Value) * MinBytes > Left()) Fail("a count exceeds its box");
    return Value;
  }

 private:
  const char* Data_;
  qint64 Size_;
  qint64 Pos_ = 0;
};

struct TBox {
  QByteArray Type;
  TCursor Body;
};

// The next box of Parent, whose body is then skipped in Parent.
TBox NextBox(TCursor& Parent) {
  const qint64 Start = Parent.Pos();
  quint64 Size = Parent.U32();
  const QByteArray Type = Parent.FourCc();
  if (Size == 1) Size = Parent.Number(8);
  const qint64 Header = Parent.Pos() - Start;
  if (Size == 0) Size = static_cast<quint64>(Header + Parent.Left());
  if (Size < static_cast<quint64>(Header) ||
      Size - static_cast<quint64>(Header) > static_cast<quint64>(Parent.Left()))
    Fail("a box runs past its end");
  const auto BodySize = static_cast<qint64>(Size) - Header;
  TBox Box{Type, TCursor(Parent.Here(), BodySize)};
  Parent.Skip(BodySize);
  return Box;
}

// A full box's version; its flags go to Flags.
quint32 FullBox(TCursor& Body, quint32* Flags = nullptr) {
  const quint32 Version = Body.U8();
  const auto Read = static_cast<quint32>(Body.Number(3));
  if (Flags != nullptr) *Flags = Read;
  return Version;
}

THeifItem& ItemOf(THeifLayout& Layout, quint32 Id) {
  THeifItem& Item = Layout.Items[Id];
  Item.Id = Id;
  return Item;
}

void ReadPitm(TCursor Body, THeifLayout& Layout) {
  Layout.Primary = FullBox(Body) == 0 ? Body.U16() : Body.U32();
}

void ReadInfe(TCursor Body, THeifLayout& Layout) {
  const quint32 Version = FullBox(Body);
  if (Version < 2) return;  // no item type: libheif 1.15 reads none of these either
  THeifItem Item;
  Item.Id = Version == 2 ? Body.U16() : Body.U32();
  Body.Skip(2);  // protection index
  Item.Type = Body.FourCc();
  if (Item.Type == "mime") {
    Body.String();  // name
    Item.ContentType = Body.String();
  }
  THeifItem& Stored = ItemOf(Layout, Item.Id);
  Stored.Type = Item.Type;
  Stored.ContentType = Item.ContentType;
}

void ReadIinf(TCursor Body, THeifLayout& Layout) {
  const quint32 Count = Body.Count(FullBox(Body) == 0 ? Body.U16() : Body.U32(), 12);
  for (quint32 i = 0; i < Count && Body.Left() > 0; ++i) {
    TBox Entry = NextBox(Body);
    if (Entry.Type == "infe") ReadInfe(Entry.Body, Layout);
  }
}

void ReadIref(TCursor Body, THeifLayout& Layout) {
  const int IdBytes = FullBox(Body) == 0 ? 2 : 4;
  while (Body.Left() > 0) {
    TBox Box = NextBox(Body);
    THeifReference Reference;
    Reference.Type = Box.Type;
    Reference.From = static_cast<quint32>(Box.Body.Number(IdBytes));
    const quint32 Count = Box.Body.Count(Box.Body.U16(), IdBytes);
    Reference.To.reserve(Count);
    for (quint32 i = 0; i < Count; ++i)
      Reference.To.push_back(static_cast<quint32>(Box.Body.Number(IdBytes)));
    Layout.FirstReferences.emplace(std::make_pair(Reference.Type, Reference.From),
                                   Layout.References.size());
    Layout.References.push_back(std::move(Reference));
  }
}

void ReadIloc(TCursor Body, THeifLayout& Layout) {
  const quint32 Version = FullBox(Body);
  if (Version > 2) Fail("an item location box of an unknown version");
  const quint32 Sizes = Body.U16();
  const int OffsetBytes = static_cast<int>(Sizes >> 12);
  const int LengthBytes = static_cast<int>((Sizes >> 8) & 15);
  const int BaseBytes = static_cast<int>((Sizes >> 4) & 15);
  const int IndexBytes = Version >= 1 ? static_cast<int>(Sizes & 15) : 0;
  for (const int Bytes : {OffsetBytes, LengthBytes, BaseBytes, IndexBytes})
    if (Bytes != 0 && Bytes != 4 && Bytes != 8) Fail("an item location of an unknown size");
  const int IdBytes = Version == 2 ? 4 : 2;
  const quint32 Count = Body.Count(Version == 2 ? Body.U32() : Body.U16(), IdBytes + 4);
  for (quint32 i = 0; i < Count; ++i) {
    THeifItem& Item = ItemOf(Layout, static_cast<quint32>(Body.Number(IdBytes)));
    Item.Located = true;
    Item.Method = Version >= 1 ? static_cast<int>(Body.U16() & 15) : 0;
    Body.Skip(2);  // data reference index
    Item.Base = Body.Number(BaseBytes);
    const int ExtentBytes = IndexBytes + OffsetBytes + LengthBytes;
    const quint32 Extents = Body.Count(Body.U16(), std::max(ExtentBytes, 1));
    Item.Extents.clear();
    Item.Extents.reserve(Extents);
    for (quint32 e = 0; e < Extents; ++e) {
      Body.Skip(IndexBytes);
      THeifExtent Extent;
      Extent.Offset = Body.Number(OffsetBytes);
      Extent.Length = Body.Number(LengthBytes);
      Item.Extents.push_back(Extent);
    }
  }
}

// irot, imir and clap: plain boxes, not full ones. One too short to say more is taken as the
// transform it names, for libheif to refuse or apply.
void ReadTransform(TBox& Property, THeifItem& Item) {
  TCursor& Body = Property.Body;
  if (Property.Type == "irot") {
    Item.QuarterTurns = Body.Left() >= 1 ? Body.U8() & 3 : 1;
  } else if (Property.Type == "imir") {
    Item.Mirrored = true;
  } else if (Property.Type == "clap") {
    Item.Clipped = true;
    if (Body.Left() < 4 * static_cast<qint64>(Item.Aperture.size())) return;
    for (std::size_t i = 0; i < Item.Aperture.size(); ++i) {
      const quint32 Value = Body.U32();
      // The offsets' numerators are signed, every other field unsigned.
      const bool Signed = i == 4 || i == 6;
      Item.Aperture[i] = Signed ? static_cast<qint32>(Value) : static_cast<qint64>(Value);
    }
  }
}

void ReadIprp(TCursor Body, THeifLayout& Layout) {
  std::vector<TBox> Properties;
  std::vector<TCursor> Associations;
  while (Body.Left() > 0) {
    TBox Box = NextBox(Body);
    if (Box.Type == "ipco") {
      while (Box.Body.Left() > 0) Properties.push_back(NextBox(Box.Body));
    } else if (Box.Type == "ipma") {
      Associations.push_back(Box.Body);
    }
  }
  for (TCursor Ipma : Associations) {
    quint32 Flags = 0;
    const int IdBytes = FullBox(Ipma, &Flags) < 1 ? 2 : 4;
    const int IndexBytes = (Flags & 1) != 0 ? 2 : 1;
    const quint32 Count = Ipma.Count(Ipma.U32(), IdBytes + 1);
    for (quint32 i = 0; i < Count; ++i) {
      THeifItem& Item = ItemOf(Layout, static_cast<quint32>(Ipma.Number(IdBytes)));
      const quint32 Indices = Ipma.U8();
      for (quint32 a = 0; a < Indices; ++a) {
        const quint32 Mask = IndexBytes == 2 ? 0x7fff : 0x7f;
        const quint32 Index = static_cast<quint32>(Ipma.Number(IndexBytes)) & Mask;
        if (Index == 0 || Index > Properties.size()) continue;
        TBox Property = Properties[Index - 1];
        if (Property.Type == "ispe") {
          FullBox(Property.Body);
          Item.Width = Property.Body.U32();
          Item.Height = Property.Body.U32();
        } else if (Property.Type == "auxC") {
          FullBox(Property.Body);
          Item.AuxType = Property.Body.String();
        } else {
          ReadTransform(Property, Item);
        }
      }
    }
  }
}

void ReadMeta(TCursor Body, THeifLayout& Layout) {
  FullBox(Body);
  bool Picture = false;
  while (Body.Left() > 0) {
    TBox Box = NextBox(Body);
    if (Box.Type == "hdlr") {
      FullBox(Box.Body);
      Box.Body.Skip(4);  // pre-defined
      Picture = Box.Body.FourCc() == "pict";
    } else if (Box.Type == "pitm") {
      ReadPitm(Box.Body, Layout);
    } else if (Box.Type == "iinf") {
      ReadIinf(Box.Body, Layout);
    } else if (Box.Type == "iref") {
      ReadIref(Box.Body, Layout);
    } else if (Box.Type == "iloc") {
      ReadIloc(Box.Body, Layout);
    } else if (Box.Type == "idat") {
      Layout.Idat = QByteArray(Box.Body.Here(), Box.Body.Left());
    } else if (Box.Type == "iprp") {
      ReadIprp(Box.Body, Layout);
    }
  }
  if (!Picture) Fail("no picture handler");
  if (Layout.Item(Layout.Primary) == nullptr) Fail("no primary image");
}

// The header of the box at the file's position: its type, and its body's size.
bool ReadBoxHeader(QIODevice& File, QByteArray& Type, qint64& BodySize) {
  const qint64 Start = File.pos();
  const QByteArray Header = File.read(16);
  if (Header.size() < 8) return false;
  quint64 Size = qFromBigEndian<quint32>(Header.constData());
  Type = Header.mid(4, 4);
  qint64 HeaderSize = 8;
  if (Size == 1) {
    if (Header.size() < 16) Fail("a box runs past the end of the file");
    Size = qFromBigEndian<quint64>(Header.constData() + 8);
    HeaderSize = 16;
  }
  const qint64 Left = File.size() - Start - HeaderSize;
  if (Size == 0) Size = static_cast<quint64>(Left + HeaderSize);
  if (Size < static_cast<quint64>(HeaderSize) ||
      Size - static_cast<quint64>(HeaderSize) > static_cast<quint64>(Left))
    Fail("a box runs past the end of the file");
  BodySize = static_cast<qint64>(Size) - HeaderSize;
  if (!File.seek(Start + HeaderSize)) Fail("the file cannot be read");
  return true;
}

THeifLayout ReadLayout(QIODevice& File) {
  THeifLayout Layout;
  Layout.FileSize = File.size();
  if (!File.seek(0)) Fail("the file cannot be read");
  QByteArray Type;
  qint64 BodySize = 0;
  if (!ReadBoxHeader(File, Type, BodySize) || Type != "ftyp") Fail("no 'ftyp' box");
  while (File.seek(File.pos() + BodySize) && ReadBoxHeader(File, Type, BodySize)) {
    if (Type != "meta") continue;
    if (BodySize > kMaxHeifMetaBytes) Fail("its 'meta' box is too large");
    const QByteArray Meta = File.read(BodySize);
    if (Meta.size() != BodySize) Fail("the file cannot be read");
    ReadMeta(TCursor(Meta.constData(), Meta.size()), Layout);
    return Layout;
  }
  Fail("no 'meta' box");
}

}  // namespace

void RaiseHeifUnreadable(const QString& FileName, const QString& Reason) {
  throw Error(FormatMessage("The photo %s cannot be read: %s", {FileName, Reason}), FileName);
}

bool THeifItem::Transformed() const {
  if (QuarterTurns != 0 || Mirrored) return true;
  if (!Clipped) return false;
  // The whole image, centred: W/1 x H/1 with no offset. Anything else crops it.
  const auto& [WidthN, WidthD, HeightN, HeightD, HorizontalN, HorizontalD, VerticalN, VerticalD] =
      Aperture;
  const bool Whole = WidthD > 0 && HeightD > 0 && HorizontalD > 0 && VerticalD > 0 &&
                     WidthN == qint64{Width} * WidthD && HeightN == qint64{Height} * HeightD &&
                     HorizontalN == 0 && VerticalN == 0;
  return !Whole;
}

const THeifItem* THeifLayout::Item(quint32 Id) const {
  const auto Found = Items.find(Id);
  return Found == Items.end() || Found->second.Type.isEmpty() ? nullptr : &Found->second;
}

std::vector<quint32> THeifLayout::ReferencesFrom(quint32 Id, const char* Type) const {
  const auto Found = FirstReferences.find(std::make_pair(QByteArray(Type), Id));
  return Found == FirstReferences.end() ? std::vector<quint32>() : References[Found->second].To;
}

std::vector<quint32> THeifLayout::ReferencesTo(quint32 Id, const char* Type) const {
  std::vector<quint32> From;
  for (const THeifReference& Reference : References)
    if (Reference.Type == Type &&
        std::find(Reference.To.begin(), Reference.To.end(), Id) != Reference.To.end())
      From.push_back(Reference.From);
  return From;
}

qint64 THeifLayout::ItemLength(const THeifItem& Item, qint64 Limit) const {
  if (!Item.Located || Item.Method > 1) return -1;
  const auto DataSize = static_cast<quint64>(Item.Method == 0 ? FileSize : Idat.size());
  quint64 Total = 0;
  for (const THeifExtent& Extent : Item.Extents) {
    // Each term is checked before it is added, so that no sum overflows.
    if (Item.Base > DataSize || Extent.Offset > DataSize - Item.Base) return -1;
    const quint64 Start = Item.Base + Extent.Offset;
    const quint64 Length = Extent.Length == 0 ? DataSize - Start : Extent.Length;
    if (Length > DataSize - Start) return -1;
    Total += Length;
    if (Total > static_cast<quint64>(Limit)) return -1;
  }
  return static_cast<qint64>(Total);
}

THeifLayout ReadHeifLayout(QIODevice& File, const QString& FileName) {
  try {
    return ReadLayout(File);
  } catch (const TBoxError& Damage) {
    RaiseHeifUnreadable(FileName, QString::fromUtf8(Damage.Reason));
  }
}

QByteArray ReadHeifItem(QIODevice& File, const THeifLayout& Layout, const THeifItem& Item,
                        qint64 MaxBytes, const QString& FileName) {
  const qint64 Length = Layout.ItemLength(Item, MaxBytes);
  if (Length < 0)
    RaiseHeifUnreadable(FileName, QStringLiteral("an item's data is too large or out of place"));
  QByteArray Bytes;
  Bytes.reserve(Length);
  for (const THeifExtent& Extent : Item.Extents) {
    const auto Start = static_cast<qint64>(Item.Base + Extent.Offset);
    const qint64 DataSize = Item.Method == 0 ? Layout.FileSize : Layout.Idat.size();
    const qint64 Part = Extent.Length == 0 ? DataSize - Start : static_cast<qint64>(Extent.Length);
    if (Item.Method == 1) {
      Bytes += Layout.Idat.mid(Start, Part);
    } else {
      const QByteArray Read = File.seek(Start) ? File.read(Part) : QByteArray();
      if (Read.size() != Part)
        RaiseHeifUnreadable(FileName, QStringLiteral("the file cannot be read"));
      Bytes += Read;
    }
  }
  return Bytes;
}

}  // namespace larkspan
