// Our reader of HEIF boxes and the checks it serves before libheif reads or decodes anything:
// grid and overlay canvases, tile counts and sizes, metadata items. The files are written here
// box by box, their one coded tile taken from plasma.heic (64 x 64, shown as 64 x 48).

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <vector>

#include "ErrorMessage.h"
#include "HeifProperties.h"
#include "PictureHelpers.h"
#include "TestFiles.h"
#include "imaging/HeifBoxes.h"
#include "imaging/HeifPicture.h"
#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/base/PictureLimits.h"

namespace larkspan {
namespace {

using picture_test::HeifFixture;

// Writes the low Bytes bytes of Value, most significant first, as box fields are stored: Be(300,
// 2) gives 01 2c. Higher bits are dropped without a word, so the caller picks a width that holds
// the value. Bytes must not exceed 8, as a shift by 64 bits is undefined.
QByteArray Be(quint64 Value, int Bytes) {
  QByteArray Out(Bytes, '\0');
  for (int i = 0; i < Bytes; ++i) Out[Bytes - 1 - i] = static_cast<char>((Value >> (8 * i)) & 255);
  return Out;
}

// The size field counts its own four bytes and the four of the type, hence the 8: a body of 16
// bytes makes a box of size 24. Type must have at least four characters, as exactly four are
// copied.
QByteArray Box(const char* Type, const QByteArray& Body) {
  return Be(static_cast<quint64>(Body.size()) + 8, 4) + QByteArray(Type, 4) + Body;
}

// A box whose body opens with a version byte and three bytes of flags, so its fields start 12
// bytes after the box does.
QByteArray FullBox(const char* Type, int Version, int Flags, const QByteArray& Body) {
  return Box(Type,
             Be(static_cast<quint64>(Version), 1) + Be(static_cast<quint64>(Flags), 3) + Body);
}

// plasma.heic's coded tile: its hvcC box and its data.
struct TTile {
  QByteArray Hvcc;
  QByteArray Data;
};

// Takes the tile out of the fixture through the reader under test, so a reader that cannot list or
// read plasma.heic's items fails every crafted case as well.
TTile PlasmaTile() {
  const QByteArray File = test::FileBytes(HeifFixture("plasma.heic"));
  // A box's type follows its four-byte size, so the box starts four bytes before the name. When
  // the name is not found, indexOf gives -1 and At becomes -5, which the test below catches.
  const qsizetype At = File.indexOf("hvcC") - 4;
  QBuffer Buffer;
  Buffer.setData(File);
  if (At < 0 || !Buffer.open(QIODevice::ReadOnly)) throw std::runtime_error("no plasma.heic");
  const THeifLayout Layout = ReadHeifLayout(Buffer, QStringLiteral("plasma.heic"));
  // The first hvc1 item is enough. The hvcC box is copied whole, header included, its length read
  // from its own size field, so it can go into a new ipco as it is.
  for (const auto& [Id, Item] : Layout.Items)
    if (Item.Type == "hvc1")
      return {File.mid(At, qFromBigEndian<quint32>(File.constData() + At)),
              ReadHeifItem(Buffer, Layout, Item, File.size(), QStringLiteral("plasma.heic"))};
  throw std::runtime_error("plasma.heic has no coded tile");
}

// A HEIC whose primary image is a grid of Tiles items that all share plasma's coded tile, with
// Metadata items whose Extents each cover the same Length bytes of padding.
struct TCraft {
  // Each is stored less one in a single byte, so both must lie between 1 and 256.
  int Rows = 1, Columns = 1;
  quint32 CanvasWidth = 64, CanvasHeight = 48;
  quint32 TileWidth = 64, TileHeight = 64;      // the tiles' ispe
  quint32 PrimaryWidth = 0, PrimaryHeight = 0;  // the grid's ispe; 0: the canvas
  int Tiles = -1;                               // -1: Rows x Columns
  // Each metadata item gets this many extents, all at the same offset, so an item's length is
  // Extents x Length while the file holds the bytes once.
  int MetadataItems = 0, Extents = 0;
  // Also the size of the padding after the tile. An extent of length 0 is read as running to the
  // end of the file.
  quint32 Length = 0;
  bool Overlay = false;  // an overlay of the tiles, all at its top left, instead of a grid
};

// Builds the file as ftyp, meta and mdat. Values go in unchecked, since most cases need a file
// that contradicts itself. Items are numbered from 1: the tiles, then the grid or overlay, then
// the metadata; all ids are written in 16 bits, so their total must stay below 65536.
QByteArray CraftedHeif(const TCraft& Craft) {
  // Read from the fixture once, at the first call, and shared by all later ones.
  static const TTile Tile = PlasmaTile();
  const int Tiles = Craft.Tiles < 0 ? Craft.Rows * Craft.Columns : Craft.Tiles;
  const auto GridId = static_cast<quint32>(Tiles + 1);
  // The canvas sides take 16 bits each until one exceeds 65535; then flag 1 is set and both take
  // 32.
  const bool Wide = Craft.CanvasWidth > 65535 || Craft.CanvasHeight > 65535;
  const QByteArray Canvas =
      Be(Craft.CanvasWidth, Wide ? 4 : 2) + Be(Craft.CanvasHeight, Wide ? 4 : 2);
  // The description kept in idat: a version, flags, then rows and columns less one and the canvas.
  // Two by two tiles on 100 x 90 give 00 00 01 01 00 64 00 5a. An overlay has instead four 16-bit
  // background channels, all at their maximum, the canvas, and a zero x and y for each tile.
  const QByteArray Grid =
      Be(0, 1) + Be(Wide ? 1 : 0, 1) +
      (Craft.Overlay ? QByteArray(8, '\xff') + Canvas + QByteArray(Tiles * (Wide ? 8 : 4), '\0')
                     : Be(static_cast<quint64>(Craft.Rows - 1), 1) +
                           Be(static_cast<quint64>(Craft.Columns - 1), 1) + Canvas);
  // MdatData is the file offset of mdat's contents. It is written in four bytes whatever its
  // value, so the length of the result does not depend on it; the two calls at the end rely on
  // that.
  const auto Meta = [&](quint64 MdatData) {
    QByteArray Infe, Iloc, Dimg, Ipma;
    for (int i = 1; i <= Tiles; ++i) {
      // Flag 1 hides the item: a tile is a part of the picture, not a picture to show by itself.
      Infe += FullBox("infe", 2, 1, Be(static_cast<quint64>(i), 2) + Be(0, 2) + "hvc1");
      // Construction method 0, offsets from the start of the file, with one extent. Every tile
      // names the same bytes, so thousands of tiles add only their table entries to the file.
      Iloc += Be(static_cast<quint64>(i), 2) + Be(0, 2) + Be(0, 2) + Be(1, 2) + Be(MdatData, 4) +
              Be(static_cast<quint64>(Tile.Data.size()), 4);
      Dimg += Be(static_cast<quint64>(i), 2);
      // Property numbers count from 1 in ipco's order: 1 is hvcC, its high bit marking it
      // essential (0x81), and 2 is the tiles' ispe.
      Ipma += Be(static_cast<quint64>(i), 2) + Be(2, 1) + Be(0x81, 1) + Be(2, 1);
    }
    Infe += FullBox("infe", 2, 0, Be(GridId, 2) + Be(0, 2) + (Craft.Overlay ? "iovl" : "grid"));
    // Construction method 1: the offset counts from the start of idat, which holds nothing but
    // this description.
    Iloc += Be(GridId, 2) + Be(1, 2) + Be(0, 2) + Be(1, 2) + Be(0, 4) +
            Be(static_cast<quint64>(Grid.size()), 4);
    // The third property is the primary's own ispe, which may disagree with the canvas in the
    // description.
    Ipma += Be(GridId, 2) + Be(1, 1) + Be(3, 1);
    // The order of the ids is the order of the tiles, row by row. The count is the number of tiles
    // present, so a case with Tiles set can fall short of rows x columns.
    QByteArray Iref = Box("dimg", Be(GridId, 2) + Be(static_cast<quint64>(Tiles), 2) + Dimg);
    for (int m = 0; m < Craft.MetadataItems; ++m) {
      // Metadata ids follow the grid's: with four tiles the grid is 5 and the first metadata item
      // 6.
      const quint64 Id = GridId + 1 + static_cast<quint64>(m);
      Infe += FullBox("infe", 2, 0, Be(Id, 2) + Be(0, 2) + "Exif");
      Iloc += Be(Id, 2) + Be(0, 2) + Be(0, 2) + Be(static_cast<quint64>(Craft.Extents), 2);
      for (int e = 0; e < Craft.Extents; ++e)
        Iloc += Be(MdatData + static_cast<quint64>(Tile.Data.size()), 4) + Be(Craft.Length, 4);
      // The reference runs from the metadata to the picture it describes.
      Iref += Box("cdsc", Be(Id, 2) + Be(1, 2) + Be(GridId, 2));
    }
    const int Items = Tiles + 1 + Craft.MetadataItems;
    // The order here fixes the property numbers used in ipma; a property put in before these would
    // shift them.
    const QByteArray Ipco =
        Box("ipco",
            Tile.Hvcc + FullBox("ispe", 0, 0, Be(Craft.TileWidth, 4) + Be(Craft.TileHeight, 4)) +
                FullBox("ispe", 0, 0,
                        Be(Craft.PrimaryWidth ? Craft.PrimaryWidth : Craft.CanvasWidth, 4) +
                            Be(Craft.PrimaryHeight ? Craft.PrimaryHeight : Craft.CanvasHeight, 4)));
    // The 0x4400 in iloc says four-byte offsets and lengths, with no base offset and no index,
    // which is how the entries above are written. The count in ipma is GridId because the tiles
    // and the grid, numbered 1 to GridId, are the items with properties; metadata has none.
    return FullBox(
        "meta", 0, 0,
        FullBox("hdlr", 0, 0, Be(0, 4) + "pict" + QByteArray(13, '\0')) +
            FullBox("pitm", 0, 0, Be(GridId, 2)) + Box("idat", Grid) +
            FullBox("iloc", 1, 0, Be(0x4400, 2) + Be(static_cast<quint64>(Items), 2) + Iloc) +
            FullBox("iinf", 0, 0, Be(static_cast<quint64>(Items), 2) + Infe) +
            Box("iprp", Ipco + FullBox("ipma", 0, 0, Be(GridId, 4) + Ipma)) +
            FullBox("iref", 0, 0, Iref));
  };
  const QByteArray Ftyp = Box("ftyp", QByteArray("heic") + Be(0, 4) + "mif1heic");
  // A first pass with offset 0 measures meta; the 8 is mdat's header. The second pass then writes
  // the true offset.
  const quint64 MdatData = static_cast<quint64>(Ftyp.size() + Meta(0).size()) + 8;
  // The padding comes straight after the tile, where the metadata extents point.
  return Ftyp + Meta(MdatData) + Box("mdat", Tile.Data + QByteArray(Craft.Length, 'x'));
}

// The limits narrowed while a case runs, as the fuzzers narrow them.
class TNarrowedLimits {
 public:
  explicit TNarrowedLimits(int Divisor) { NarrowPictureLimits(Divisor); }
  ~TNarrowedLimits() { NarrowPictureLimits(1); }
  TNarrowedLimits(const TNarrowedLimits&) = delete;
  TNarrowedLimits& operator=(const TNarrowedLimits&) = delete;
};

struct TCraftCase {
  const char* What;
  TCraft Craft;
  const char* Message;  // after the path; "..." ends a prefix; empty: loads
  // Divides each side limit while the case runs, so that the largest canvas can be decoded at a
  // small size.
  int Divisor = 1;
};

// Goes through the loader the application uses, not the HEIF reader alone, so the message is the
// one that reaches the caller.
QString MessageOf(const QString& Path) {
  return test::ErrorMessageOf([&] {
    QImage Bitmap;
    LoadFittedBitmap(Path, Bitmap, 100, 100, true);
  });
}

// Puts Path in place of %s, then compares the whole message, or only its start when the pattern
// ends in "...". A prefix must be followed by at least one more character, so a message that gives
// no reason fails.
void ExpectMessage(const QString& Message, const char* Pattern, const QString& Path) {
  QString Expected = QString::fromUtf8(Pattern).replace(QStringLiteral("%s"), Path);
  if (Expected.endsWith(QStringLiteral("..."))) {
    Expected.chop(3);
    EXPECT_TRUE(Message.startsWith(Expected) && Message.size() > Expected.size())
        << Message.toStdString();
  } else {
    EXPECT_EQ(Message, Expected);
  }
}

// ---- What libheif will decode ------------------------------------------------------------------

TEST(HeifCrafted, GridsAreCheckedBeforeLibheifDecodes) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const char* Unreadable = "The photo %s cannot be read: ...";
  // The sizes are chosen so that one thing is wrong at a time. Ten tiles of 8 make exactly 80, so
  // only the tile size is left to refuse; three columns of 64 reach 192 where two already fill
  // 128; two columns reach 128 of 200. The 65 rows make 4160, enough for 4097, so that case fails
  // by its size and not by its cover.
  const std::vector<TCraftCase> Cases = {
      {"a canvas far beyond the primary's size",
       {.Rows = 1,
        .Columns = 1,
        .CanvasWidth = 16000,
        .CanvasHeight = 16000,
        .PrimaryWidth = 64,
        .PrimaryHeight = 64},
       "The picture %s is too large (16000 x 16000)"},
      {"19,881 tiny tiles",
       {.Rows = 141,
        .Columns = 141,
        .CanvasWidth = 1128,
        .CanvasHeight = 1128,
        .TileWidth = 8,
        .TileHeight = 8},
       Unreadable},
      {"a hundred tiles of 8 x 8",
       {.Rows = 10,
        .Columns = 10,
        .CanvasWidth = 80,
        .CanvasHeight = 80,
        .TileWidth = 8,
        .TileHeight = 8},
       Unreadable},
      {"19,881 tiles of 64 x 64",
       {.Rows = 141, .Columns = 141, .CanvasWidth = 9024, .CanvasHeight = 9024},
       Unreadable},
      {"fewer tiles than rows x columns",
       {.Rows = 2, .Columns = 2, .CanvasWidth = 128, .CanvasHeight = 96, .Tiles = 3},
       Unreadable},
      {"a column of tiles beyond the canvas",
       {.Rows = 1, .Columns = 3, .CanvasWidth = 128, .CanvasHeight = 48},
       Unreadable},
      {"tiles that do not cover the canvas",
       {.Rows = 1, .Columns = 2, .CanvasWidth = 200, .CanvasHeight = 48},
       Unreadable},
      {"a grid side beyond the side limit",
       {.Rows = 1,
        .Columns = 1,
        .CanvasWidth = 64,
        .CanvasHeight = 20000,
        .PrimaryWidth = 64,
        .PrimaryHeight = 48},
       "The picture %s is too large (64 x 20000)"},
      // 32 extents of 1 MB each: libheif would read 32 MB for each item.
      {"metadata repeating its extents",
       {.MetadataItems = 2, .Extents = 32, .Length = 1 << 20},
       Unreadable},
      // At a quarter of each side: the largest canvas, every side at libheif's limit, loads;
      // a row more is refused with our message.
      {"the largest canvas",
       {.Rows = 64, .Columns = 48, .CanvasWidth = 3072, .CanvasHeight = 4096},
       "",
       4},
      {"a row beyond the largest canvas",
       {.Rows = 65, .Columns = 48, .CanvasWidth = 3072, .CanvasHeight = 4097},
       "The picture %s is too large (3072 x 4097)",
       4},
      {"an overlay canvas far beyond the primary's size",
       {.CanvasWidth = 16000,
        .CanvasHeight = 16000,
        .PrimaryWidth = 64,
        .PrimaryHeight = 64,
        .Overlay = true},
       "The picture %s is too large (16000 x 16000)"},
      {"an overlay of two tiles",
       {.Columns = 2, .CanvasWidth = 100, .CanvasHeight = 80, .Overlay = true},
       ""},
      {"two by two tiles", {.Rows = 2, .Columns = 2, .CanvasWidth = 128, .CanvasHeight = 96}, ""},
      {"metadata within the bound", {.MetadataItems = 1, .Extents = 2, .Length = 1000}, ""},
  };
  for (const TCraftCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const QString Path = Dir.filePath(QStringLiteral("crafted.heic"));
    // Each case overwrites the same file. It is built before the limits are narrowed, so reading
    // the fixture's tile is not subject to them.
    test::MustWrite(Path, CraftedHeif(Case.Craft));
    const TNarrowedLimits Limits(Case.Divisor);
    if (*Case.Message != 0) {
      ExpectMessage(MessageOf(Path), Case.Message, Path);
      // The check of every photo before a run refuses it as the load does.
      ExpectMessage(test::ErrorMessageOf([&] { CheckPictureHeader(Path); }), Case.Message, Path);
      continue;
    }
    // The accepted cases must pass the header check and then decode in full, which shows that the
    // checks do not turn away what libheif can read.
    EXPECT_NO_THROW(CheckPictureHeader(Path));
    const QImage Pixels = ReadHeifPicture(Path).Pixels;
    EXPECT_EQ(Pixels.size(), QSize(static_cast<int>(Case.Craft.CanvasWidth),
                                   static_cast<int>(Case.Craft.CanvasHeight)));
  }
}

TEST(HeifCrafted, TilesArePastedWhereTheGridSays) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Path = Dir.filePath(QStringLiteral("grid.heic"));
  // Four tiles make 128 x 128, more than the canvas on both sides: the right ones keep 100 - 64 =
  // 36 columns, the bottom ones 90 - 64 = 26 rows.
  test::MustWrite(Path,
                  CraftedHeif({.Rows = 2, .Columns = 2, .CanvasWidth = 100, .CanvasHeight = 90}));
  const QImage Grid = ReadHeifPicture(Path).Pixels;
  const QImage Tile = ReadHeifPicture(HeifFixture("plasma.heic")).Pixels;
  // Must hold before the copies below, as QImage::copy fills whatever lies outside the picture
  // instead of failing.
  ASSERT_EQ(Grid.size(), QSize(100, 90));
  // Each tile's first 48 rows are plasma's picture, the right and bottom ones clipped.
  EXPECT_EQ(Grid.copy(0, 0, 64, 48), Tile);
  // Only 48 rows are compared although the tile has 64: plasma.heic shows no more, so there is
  // nothing to hold the other 16 against.
  EXPECT_EQ(Grid.copy(64, 0, 36, 48), Tile.copy(0, 0, 36, 48));
  EXPECT_EQ(Grid.copy(0, 64, 64, 26), Tile.copy(0, 0, 64, 26));
}

TEST(HeifCrafted, LargestPictureIsPlannedFromTheCanvas) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Path = Dir.filePath(QStringLiteral("canvas.heic"));
  // The primary declares 64 x 64, its grid makes 1024 x 640.
  test::MustWrite(Path, CraftedHeif({.Rows = 10,
                                     .Columns = 16,
                                     .CanvasWidth = 1024,
                                     .CanvasHeight = 640,
                                     .PrimaryWidth = 64,
                                     .PrimaryHeight = 64}));
  // Three bytes a pixel of the canvas come to 1,966,080; the declared 64 x 64 would give 12,288
  // and let far too little memory be planned.
  EXPECT_GE(EstimatedLoadingMemory(Path), qint64{1024} * 640 * 3);
}

// ---- Metadata
// ------------------------------------------------------------------------------------

TEST(HeifCrafted, MetadataIsReadWithinItsBound) {
  struct TMetadataCase {
    int Items, Extents;
    quint32 Length;
    qsizetype Blocks;  // -1: refused
  };
  // The bound is on the sum over all items, repeats included: five items of 1 MB are refused
  // though each alone would pass. In the last case there is no padding, so the extent starts at
  // the end of the file and the block is empty, yet it is still counted.
  const std::vector<TMetadataCase> Cases = {
      {1, 2, 1000, 1},      {3, 1, 1 << 20, 3},  // 3 MB in all
      {5, 1, 1 << 20, -1},                       // 5 MB
      {1, 32, 1 << 20, -1},                      // 32 MB from 1 MB of file
      {1, 1, 0, 1},                              // to the end of the file
  };
  for (const TMetadataCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Items << " x " << Case.Extents << " x " << Case.Length);
    const QByteArray File =
        CraftedHeif({.MetadataItems = Case.Items, .Extents = Case.Extents, .Length = Case.Length});
    // Only a name for the messages; the bytes come from memory and no such file is opened.
    const QString Name = QStringLiteral("/photos/a.heic");
    if (Case.Blocks < 0) {
      ExpectMessage(test::ErrorMessageOf([&] { ReadHeifMetadata(File, Name); }),
                    "The photo %s cannot be read: ...", Name);
      continue;
    }
    EXPECT_EQ(ReadHeifMetadata(File, Name).Exif.size(), Case.Blocks);
  }
}

// ---- The reader
// ----------------------------------------------------------------------------------

TEST(HeifBoxes, ReadTheItemsOfAFixture) {
  QFile File(HeifFixture("alpha.heic"));
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const THeifLayout Layout = ReadHeifLayout(File, File.fileName());
  EXPECT_EQ(Layout.Primary, 2u);
  ASSERT_NE(Layout.Item(2), nullptr);
  EXPECT_EQ(Layout.Item(2)->Type, "grid");
  EXPECT_EQ(Layout.Item(2)->Width, 64u);
  EXPECT_EQ(Layout.Item(2)->Height, 48u);
  // The tile is coded 64 high; the grid above it cuts that to the 48 shown.
  EXPECT_EQ(Layout.Item(1)->Height, 64u);
  // References have a direction: the grid points to its tile, while the alpha image, item 4,
  // points to the picture it belongs to.
  EXPECT_EQ(Layout.ReferencesFrom(2, "dimg"), std::vector<quint32>{1});
  EXPECT_EQ(Layout.ReferencesTo(2, "auxl"), std::vector<quint32>{4});
  EXPECT_TRUE(Layout.Item(4)->AuxType.endsWith(":auxid:1"));
  // The grid's description in idat.
  const QByteArray Grid = ReadHeifItem(File, Layout, *Layout.Item(2), 8, File.fileName());
  // Version, flags, rows less one and columns less one are all 0, then 0x0040 = 64 and 0x0030 =
  // 48. These eight bytes exactly meet the limit passed to the read.
  EXPECT_EQ(Grid.toHex(), "0000000000400030");
}

// Damaged copies of plasma.heic: each raises our message, never allocating more than the file.
TEST(HeifBoxes, RefuseDamagedBoxes) {
  const QByteArray Plasma = test::FileBytes(HeifFixture("plasma.heic"));
  // Overwrites bytes in place without changing the length, so the offsets of later boxes stay
  // valid. The second number of a sum below leads to a field inside the box: 12 passes the header,
  // version and flags, 14 in iloc also the two bytes of field sizes, 16 in hdlr also the four
  // bytes before the handler, and 10 in the dimg box the header and the source id.
  const auto Edited = [&](qsizetype At, const QByteArray& Bytes) {
    QByteArray Copy = Plasma;
    Copy.replace(At, Bytes.size(), Bytes);
    return Copy;
  };
  // Offsets from the box layout of plasma.heic: meta at 28, iinf at 159, iloc at 103, iref 431.
  const std::vector<std::pair<const char*, QByteArray>> Cases = {
      {"empty", QByteArray()},
      {"no ftyp", Edited(4, "free")},
      {"a meta box larger than the file", Edited(28, Be(0x7fffffff, 4))},
      {"a meta box of 64-bit size beyond the file", Edited(28, Be(1, 4)) + Be(~0ULL, 8)},
      // libheif reads every entry of iinf whatever its count says, and none when it says 0.
      {"no item entries", Edited(159 + 12, Be(0, 2))},
      {"an iloc count beyond its box", Edited(103 + 14, Be(0xffff, 2))},
      {"a reference count beyond its box", Edited(443 + 10, Be(0xffff, 2))},
      {"a child box larger than its parent", Edited(173, Be(0x00ffffff, 4))},
      {"cut in its meta box", Plasma.left(300)},
      {"no picture handler", Edited(40 + 16, "vide")},
      {"no primary item", Edited(73 + 12, Be(9, 2))},
  };
  for (const auto& [What, Bytes] : Cases) {
    SCOPED_TRACE(What);
    QBuffer Buffer;
    Buffer.setData(Bytes);
    ASSERT_TRUE(Buffer.open(QIODevice::ReadOnly));
    ExpectMessage(test::ErrorMessageOf([&] { ReadHeifLayout(Buffer, QStringLiteral("/p.heic")); }),
                  "The photo %s cannot be read: ...", QStringLiteral("/p.heic"));
  }
}

// Checks the arithmetic alone, on a layout filled in by hand: 1000 bytes of file and 10 of idat.
// ItemLength gives the total of an item's extents, or -1 when it must not be read.
TEST(HeifBoxes, BoundItemData) {
  THeifLayout Layout;
  Layout.FileSize = 1000;
  Layout.Idat = QByteArray(10, 'i');
  THeifItem Item;
  Item.Located = true;
  // Changes the one shared Item before asking, so each call sets all three location fields afresh.
  const auto Length = [&](int Method, quint64 Base, std::vector<THeifExtent> Extents,
                          qint64 Limit) {
    Item.Method = Method;
    Item.Base = Base;
    Item.Extents = std::move(Extents);
    return Layout.ItemLength(Item, Limit);
  };
  // The same 20 bytes named twice count twice, since reading the item would copy them twice.
  EXPECT_EQ(Length(0, 0, {{10, 20}, {10, 20}}, 1000), 40);
  EXPECT_EQ(Length(0, 900, {{0, 0}}, 1000), 100);  // to the end of the file
  EXPECT_EQ(Length(0, 0, {{990, 20}}, 1000), -1);  // past the end
  // Each extent fits in the file, but together they make 1200, over the limit of 1000.
  EXPECT_EQ(Length(0, 0, {{0, 600}, {0, 600}}, 1000), -1);
  // Base plus offset exceeds 64 bits; the sum must be refused, not wrapped round.
  EXPECT_EQ(Length(0, ~0ULL, {{~0ULL, 1}}, 1000), -1);
  // Base 2 and length 8 end exactly at idat's 10 bytes, the last length that fits.
  EXPECT_EQ(Length(1, 2, {{0, 8}}, 1000), 8);
  EXPECT_EQ(Length(1, 0, {{0, 11}}, 1000), -1);  // beyond idat
  EXPECT_EQ(Length(2, 0, {{0, 1}}, 1000), -1);   // in another item
  Item.Located = false;
  EXPECT_EQ(Layout.ItemLength(Item, 1000), -1);
}

// The transforms of plasma.avif's primary image (64 x 48) as its boxes give them: a turn or a
// mirror always changes the picture, a clean aperture unless it is the whole picture, centred,
// in whatever fractions. A clap too short to read counts as a crop.
TEST(HeifBoxes, TellTransformsThatChangeThePicture) {
  const QByteArray Avif = test::FileBytes(HeifFixture("plasma.avif"));
  // A clap holds width, height and the two offsets of its centre, each as a fraction. A width of
  // 32 moved by -16 puts the centre at 32 - 16 = 16, so columns 0 to 31 remain. The halves are
  // 128/2 = 64 and 96/2 = 48 with offsets 0/3 and 0/7: the whole picture again, which a comparison
  // of bare numerators would miss.
  const struct {
    const char* What;
    QByteArray Property;
    bool Transformed;
  } Cases[] = {
      {"none", {}, false},
      {"irot of no turn", test::IrotProperty(0), false},
      {"irot of a quarter turn", test::IrotProperty(1), true},
      {"irot of a half turn", test::IrotProperty(2), true},
      {"imir", test::ImirProperty(0), true},
      {"imir about the other axis", test::ImirProperty(1), true},
      {"clap of the whole", test::ClapProperty(64, 48, 0, 0), false},
      {"clap of the left half", test::ClapProperty(32, 48, -16, 0), true},
      {"clap of the top rows", test::ClapProperty(64, 24, 0, -12), true},
      {"clap of the whole, moved", test::ClapProperty(64, 48, 1, 0), true},
      {"clap of the whole in halves",
       test::HeifBox("clap", Be(128, 4) + Be(2, 4) + Be(96, 4) + Be(2, 4) + Be(0, 4) + Be(3, 4) +
                                 Be(0, 4) + Be(7, 4)),
       false},
      {"clap over zero",
       test::HeifBox("clap", Be(64, 4) + Be(0, 4) + Be(48, 4) + Be(0, 4) + QByteArray(16, '\0')),
       true},
      {"clap cut short", test::HeifBox("clap", Be(64, 4) + Be(1, 4)), true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    QBuffer Buffer;
    // The case without a property reads the fixture as it is, to show that it has no transform of
    // its own.
    Buffer.setData(Case.Property.isEmpty() ? Avif : test::WithPrimaryProperty(Avif, Case.Property));
    ASSERT_TRUE(Buffer.open(QIODevice::ReadOnly));
    const THeifLayout Layout = ReadHeifLayout(Buffer, QStringLiteral("plasma.avif"));
    const THeifItem* Primary = Layout.Item(Layout.Primary);
    ASSERT_NE(Primary, nullptr);
    // The width stays that of ispe, 64 even under a quarter turn: the reader reports a transform
    // but does not apply it to the size.
    EXPECT_EQ(Primary->Width, 64u);
    EXPECT_EQ(Primary->Transformed(), Case.Transformed);
  }
}

}  // namespace
}  // namespace larkspan
