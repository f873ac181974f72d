#include "imaging/HeifBoxes.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "support/Error.h"
#include "support/StopToken.h"

namespace larkspan {

namespace {

// A damaged box: the reader stops, the caller names the photo.
struct TBoxError {
  QString Reason;
};

[[noreturn]] void Fail(const char* Reason) {
  throw TBoxError{QString::fromUtf8(Reason)};
}

// What the format allows once given twice, or a bound passed; Pattern holds %1 for Type.
[[noreturn]] void Fail(const char* Pattern, const char* Type) {
  throw TBoxError{QString::fromUtf8(Pattern).arg(QString::fromLatin1(Type))};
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

// The item iinf describes as Id, or none.
THeifItem* Described(THeifLayout& Layout, quint32 Id) {
  const auto Found = Layout.Items.find(Id);
  return Found == Layout.Items.end() ? nullptr : &Found->second;
}

void ReadPitm(TCursor Body, THeifLayout& Layout) {
  Layout.Primary = FullBox(Body) == 0 ? Body.U16() : Body.U32();
}

// Every entry makes an item, so that an item described twice is refused whatever the version
// of its entries; only those of version 2 or 3 have a type (libheif 1.15 reads no others).
void ReadInfe(TCursor Body, THeifLayout& Layout) {
  const quint32 Version = FullBox(Body);
  const quint32 Id = Version < 2 ? Body.U16() : Version == 2 ? Body.U16() : Body.U32();
  if (Described(Layout, Id) != nullptr) Fail("an item is described twice");
  if (static_cast<qint64>(Layout.Items.size()) >= kMaxHeifItems) Fail("it has too many items");
  THeifItem& Item = Layout.Items[Id];
  Item.Id = Id;
  if (Version < 2) return;
  Body.Skip(2);  // protection index
  Item.Type = Body.FourCc();
  if (Item.Type == "mime") {
    Body.String();  // name
    Item.ContentType = Body.String();
  }
}

// libheif reads every entry the box holds, whatever its count says, unless that is 0.
void ReadIinf(TCursor Body, THeifLayout& Layout) {
  if ((FullBox(Body) == 0 ? Body.U16() : Body.U32()) == 0) return;
  while (Body.Left() > 0) {
    RaiseIfStopRequested();
    TBox Entry = NextBox(Body);
    if (Entry.Type == "infe") ReadInfe(Entry.Body, Layout);
  }
}

void ReadIref(TCursor Body, THeifLayout& Layout) {
  const int IdBytes = FullBox(Body) == 0 ? 2 : 4;
  qint64 Targets = 0;
  while (Body.Left() > 0) {
    TBox Box = NextBox(Body);
    THeifReference Reference;
    Reference.Type = Box.Type;
    Reference.From = static_cast<quint32>(Box.Body.Number(IdBytes));
    const quint32 Count = Box.Body.Count(Box.Body.U16(), IdBytes);
    Targets += Count;
    if (Targets + static_cast<qint64>(Layout.References.size()) >= kMaxHeifReferences)
      Fail("it has too many item references");
    Reference.To.reserve(Count);
    for (quint32 i = 0; i < Count; ++i)
      Reference.To.push_back(static_cast<quint32>(Box.Body.Number(IdBytes)));
    Layout.FirstReferences.emplace(std::make_pair(Reference.Type, Reference.From),
                                   Layout.References.size());
    Layout.References.push_back(std::move(Reference));
  }
}

// Entries for items iinf does not describe are read past: libheif looks up the entries of the
// items it knows, so the others are never used.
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
  if (Count > kMaxHeifItems) Fail("it has too many items");
  const int ExtentBytes = IndexBytes + OffsetBytes + LengthBytes;
  qint64 Kept = 0;
  for (quint32 i = 0; i < Count; ++i) {
    RaiseIfStopRequested();
    THeifItem* Item = Described(Layout, static_cast<quint32>(Body.Number(IdBytes)));
    const int Method = Version >= 1 ? static_cast<int>(Body.U16() & 15) : 0;
    Body.Skip(2);  // data reference index
    const quint64 Base = Body.Number(BaseBytes);
    const quint32 Extents = Body.Count(Body.U16(), std::max(ExtentBytes, 1));
    if (Extents > kMaxHeifItemExtents) Fail("an item lies in more than 32 pieces");
    if (Item == nullptr) {
      Body.Skip(static_cast<qint64>(Extents) * ExtentBytes);
      continue;
    }
    if (Item->Located) Fail("an item is located twice");
    Kept += Extents;
    if (Kept > kMaxHeifExtents) Fail("its items lie in too many pieces");
    Item->Located = true;
    Item->Method = Method;
    Item->Base = Base;
    Item->Extents.reserve(Extents);
    for (quint32 e = 0; e < Extents; ++e) {
      Body.Skip(IndexBytes);
      THeifExtent Extent;
      Extent.Offset = Body.Number(OffsetBytes);
      Extent.Length = Body.Number(LengthBytes);
      Item->Extents.push_back(Extent);
    }
  }
}

// Reads bits, first the highest, from an HEVC NAL unit whose emulation prevention bytes have
// been removed; past its end it reads zeros and says so.
class TBits {
 public:
  explicit TBits(QByteArray Data) : Data_(std::move(Data)) {}

  bool Ended() const { return Pos_ > 8 * static_cast<qint64>(Data_.size()); }
  quint32 Bits(int Count) {
    quint32 Value = 0;
    for (int i = 0; i < Count; ++i, ++Pos_) {
      const qint64 Byte = Pos_ / 8;
      const int Bit =
          Byte < Data_.size() ? (static_cast<uchar>(Data_[Byte]) >> (7 - Pos_ % 8)) & 1 : 0;
      Value = (Value << 1) | static_cast<quint32>(Bit);
    }
    return Value;
  }
  void Skip(int Count) { Pos_ += Count; }
  // An unsigned Exp-Golomb number; more than 31 leading zeros is a damaged stream.
  quint32 Golomb() {
    int Zeros = 0;
    while (Bits(1) == 0) {
      if (++Zeros > 31 || Ended()) Fail("damaged sequence parameters");
    }
    return static_cast<quint32>((quint64{1} << Zeros) - 1 + Bits(Zeros));
  }

 private:
  QByteArray Data_;
  qint64 Pos_ = 0;
};

// The picture size an HEVC sequence parameter set codes (ITU-T H.265 7.3.2.2), cropped to its
// conformance window as decoders output it.
std::pair<quint32, quint32> SpsSize(const char* Data, qint64 Size) {
  QByteArray Raw;
  for (qint64 i = 2; i < Size; ++i) {  // after the two bytes of the NAL unit's header
    if (i >= 4 && Data[i] == 3 && Data[i - 1] == 0 && Data[i - 2] == 0) continue;
    Raw += Data[i];
  }
  TBits Sps(Raw);
  Sps.Skip(4);  // video parameter set
  const quint32 SubLayers = Sps.Bits(3);
  Sps.Skip(1 + 96);  // temporal nesting, the general profile, tier and level
  std::vector<std::pair<bool, bool>> Present;
  for (quint32 i = 0; i < SubLayers; ++i) {
    const bool Profile = Sps.Bits(1) != 0;
    Present.emplace_back(Profile, Sps.Bits(1) != 0);
  }
  if (SubLayers > 0) Sps.Skip(2 * (8 - static_cast<int>(SubLayers)));
  for (const auto& [Profile, Level] : Present) Sps.Skip((Profile ? 88 : 0) + (Level ? 8 : 0));
  Sps.Golomb();  // its id
  const quint32 Chroma = Sps.Golomb();
  if (Chroma > 3) Fail("damaged sequence parameters");
  if (Chroma == 3) Sps.Skip(1);  // separate colour planes
  quint64 Width = Sps.Golomb(), Height = Sps.Golomb();
  if (Sps.Bits(1) != 0) {  // a conformance window, in chroma samples
    const quint64 Across = Chroma == 1 || Chroma == 2 ? 2 : 1, Down = Chroma == 1 ? 2 : 1;
    const quint64 Left = Sps.Golomb(), Right = Sps.Golomb();
    const quint64 Top = Sps.Golomb(), Bottom = Sps.Golomb();
    if (Across * (Left + Right) >= Width || Down * (Top + Bottom) >= Height)
      Fail("damaged sequence parameters");
    Width -= Across * (Left + Right);
    Height -= Down * (Top + Bottom);
  }
  if (Sps.Ended()) Fail("damaged sequence parameters");
  return {static_cast<quint32>(Width), static_cast<quint32>(Height)};
}

// The size the first sequence parameter set of an hvcC property codes; 0 x 0 without one.
std::pair<quint32, quint32> HvccSize(TCursor Body) {
  constexpr quint32 kSps = 33;
  Body.Skip(22);  // the decoder configuration's fixed fields
  const quint32 Arrays = Body.U8();
  for (quint32 a = 0; a < Arrays; ++a) {
    const quint32 Type = Body.U8() & 63;
    const quint32 Units = Body.U16();
    for (quint32 u = 0; u < Units; ++u) {
      const quint32 Length = Body.U16();
      Body.Need(Length);
      if (Type == kSps) return SpsSize(Body.Here(), Length);
      Body.Skip(Length);
    }
  }
  return {0, 0};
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

// The properties an image has at most one of: its size, its kind of auxiliary image and each
// transform (readers differ in which of two they apply, or apply both).
constexpr std::array<const char*, 6> kSingleProperties{"ispe", "auxC", "irot",
                                                       "imir", "clap", "hvcC"};

struct TProperty {
  TBox Box;
  std::pair<quint32, quint32> Coded;  // of an hvcC, read once however many images it serves
};

void ReadProperty(const TProperty& Read, THeifItem& Item, unsigned& Seen) {
  TBox Property = Read.Box;
  const auto Single = std::find(kSingleProperties.begin(), kSingleProperties.end(), Property.Type);
  if (Single == kSingleProperties.end()) return;
  const unsigned Bit = 1U << (Single - kSingleProperties.begin());
  if ((Seen & Bit) != 0) Fail("an image has two '%1' properties", *Single);
  Seen |= Bit;
  if (Property.Type == "ispe") {
    FullBox(Property.Body);
    Item.Width = Property.Body.U32();
    Item.Height = Property.Body.U32();
  } else if (Property.Type == "auxC") {
    FullBox(Property.Body);
    Item.AuxType = Property.Body.String();
  } else if (Property.Type == "hvcC") {
    std::tie(Item.CodedWidth, Item.CodedHeight) = Read.Coded;
  } else {
    ReadTransform(Property, Item);
  }
}

void ReadIpma(TCursor Ipma, const std::vector<TProperty>& Properties, THeifLayout& Layout) {
  quint32 Flags = 0;
  const int IdBytes = FullBox(Ipma, &Flags) < 1 ? 2 : 4;
  const int IndexBytes = (Flags & 1) != 0 ? 2 : 1;
  const quint32 Mask = IndexBytes == 2 ? 0x7fff : 0x7f;
  const quint32 Count = Ipma.Count(Ipma.U32(), IdBytes + 1);
  if (Count > kMaxHeifItems) Fail("it has too many items");
  for (quint32 i = 0; i < Count; ++i) {
    RaiseIfStopRequested();
    THeifItem* Item = Described(Layout, static_cast<quint32>(Ipma.Number(IdBytes)));
    const quint32 Indices = Ipma.U8();
    if (Item == nullptr) {
      Ipma.Skip(static_cast<qint64>(Indices) * IndexBytes);
      continue;
    }
    if (Item->Associated) Fail("an item's properties are listed twice");
    Item->Associated = true;
    unsigned Seen = 0;
    for (quint32 a = 0; a < Indices; ++a) {
      const quint32 Index = static_cast<quint32>(Ipma.Number(IndexBytes)) & Mask;
      if (Index != 0 && Index <= Properties.size())
        ReadProperty(Properties[Index - 1], *Item, Seen);
    }
  }
}

// One ipco; ipma boxes may differ in version and flags, of which libheif 1.15 reads the first.
void ReadIprp(TCursor Body, THeifLayout& Layout) {
  std::optional<TCursor> Ipco, Ipma;
  std::set<quint32> IpmaKinds;  // versions and flags
  while (Body.Left() > 0) {
    TBox Box = NextBox(Body);
    if (Box.Type == "ipco") {
      if (Ipco) Fail("more than one '%1' box", "ipco");
      Ipco = Box.Body;
    } else if (Box.Type == "ipma") {
      if (!IpmaKinds.insert(static_cast<quint32>(TCursor(Box.Body).Number(4))).second)
        Fail("more than one '%1' box", "ipma");
      if (!Ipma) Ipma = Box.Body;
    }
  }
  std::vector<TProperty> Properties;
  while (Ipco && Ipco->Left() > 0) {
    if (static_cast<qint64>(Properties.size()) >= kMaxHeifProperties)
      Fail("it has too many item properties");
    TBox Box = NextBox(*Ipco);
    const auto Coded = Box.Type == "hvcC" ? HvccSize(Box.Body) : std::pair<quint32, quint32>();
    Properties.push_back({std::move(Box), Coded});
  }
  if (Ipma) ReadIpma(*Ipma, Properties, Layout);
}

// The boxes of meta the format allows once. Readers differ in which of two they take (libheif
// 1.15 the first of most), so that two would show the check another picture than is decoded.
constexpr std::array<const char*, 7> kSingleBoxes{"hdlr", "pitm", "iinf", "iloc",
                                                  "iprp", "idat", "iref"};

// Its boxes are read in the order they depend on each other, not the file's: the items first.
void ReadMeta(TCursor Body, THeifLayout& Layout) {
  FullBox(Body);
  std::array<std::optional<TCursor>, kSingleBoxes.size()> Found;
  while (Body.Left() > 0) {
    TBox Box = NextBox(Body);
    const auto Single = std::find(kSingleBoxes.begin(), kSingleBoxes.end(), Box.Type);
    if (Single == kSingleBoxes.end()) continue;
    std::optional<TCursor>& Slot = Found[Single - kSingleBoxes.begin()];
    if (Slot) Fail("more than one '%1' box", *Single);
    Slot = Box.Body;
  }
  const auto& [Hdlr, Pitm, Iinf, Iloc, Iprp, Idat, Iref] = Found;
  bool Picture = false;
  if (Hdlr) {
    TCursor Handler = *Hdlr;
    FullBox(Handler);
    Handler.Skip(4);  // pre-defined
    Picture = Handler.FourCc() == "pict";
  }
  if (!Picture) Fail("no picture handler");
  if (Idat) Layout.Idat = QByteArray(Idat->Here(), Idat->Left());
  if (Iinf) ReadIinf(*Iinf, Layout);
  if (Iloc) ReadIloc(*Iloc, Layout);
  if (Iprp) ReadIprp(*Iprp, Layout);
  if (Iref) ReadIref(*Iref, Layout);
  if (Pitm) ReadPitm(*Pitm, Layout);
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

// The boxes after the first meta box, as libheif reads them: up to one it cannot read, which
// ends the file for it. A second meta box (libheif 1.15 takes the last) or ftyp is refused.
void CheckTopBoxes(QIODevice& File, qint64 BodySize) {
  QByteArray Type;
  for (qint64 Boxes = 2; File.seek(File.pos() + BodySize); ++Boxes) {
    try {
      if (!ReadBoxHeader(File, Type, BodySize)) return;
    } catch (const TBoxError&) {
      return;
    }
    if (Type == "meta" || Type == "ftyp") Fail("more than one '%1' box", Type.constData());
    if (Boxes >= kMaxHeifTopBoxes) Fail("it has too many boxes");
  }
}

THeifLayout ReadLayout(QIODevice& File) {
  THeifLayout Layout;
  Layout.FileSize = File.size();
  if (!File.seek(0)) Fail("the file cannot be read");
  QByteArray Type;
  qint64 BodySize = 0;
  if (!ReadBoxHeader(File, Type, BodySize) || Type != "ftyp") Fail("no 'ftyp' box");
  for (qint64 Boxes = 1; File.seek(File.pos() + BodySize) && ReadBoxHeader(File, Type, BodySize);
       ++Boxes) {
    RaiseIfStopRequested();
    if (Type == "ftyp") Fail("more than one '%1' box", "ftyp");
    if (Boxes >= kMaxHeifTopBoxes) Fail("it has too many boxes");
    if (Type != "meta") continue;
    if (BodySize > kMaxHeifMetaBytes) Fail("its 'meta' box is too large");
    const QByteArray Meta = File.read(BodySize);
    if (Meta.size() != BodySize) Fail("the file cannot be read");
    ReadMeta(TCursor(Meta.constData(), Meta.size()), Layout);
    CheckTopBoxes(File, 0);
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
    RaiseHeifUnreadable(FileName, Damage.Reason);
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
