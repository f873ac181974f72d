#pragma once

// Our own reader of the few HEIF boxes that tell what libheif will read and decode: the items
// (iinf), their references (iref), where their bytes lie (iloc, idat) and their sizes (iprp's
// ispe). libheif 1.15 builds a grid's canvas and reads every metadata item before it says how
// large they are, and neither can be stopped once called, so their sizes are taken from the
// file first. Every size and count is checked against the bytes that hold it: nothing larger
// than the file is ever allocated.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace larkspan {

// The most bytes of the meta box read: 19,881 items take about 1 MB.
constexpr qint64 kMaxHeifMetaBytes = qint64{16} << 20;

// The most bytes of all metadata items together (Exif, XMP and other items that describe an
// image): libheif reads each whole when it opens the file, once for each image it describes.
// Phones write a few kilobytes.
constexpr qint64 kMaxHeifMetadataBytes = qint64{4} << 20;

// The smallest tile side of a grid with more than one tile on that axis. Phones write tiles of
// 512 x 512; libheif's cost is per tile, so tiny tiles make a small picture take minutes.
constexpr qint64 kMinHeifTileSide = 64;

// The most coded images decoded for one picture: a 200-megapixel grid of 512 x 512 tiles has
// 768 of them, the largest picture within the limits in 256 x 256 tiles 3,072.
constexpr qint64 kMaxHeifTiles = 4096;

// The most items of a file, and the most entries of its iloc and ipma boxes: the tiles of a
// primary image, its alpha plane, a depth map and a gain map, each at the most tiles decoded.
// Phones write up to about 800 (a 200-megapixel grid, its thumbnail and metadata).
constexpr qint64 kMaxHeifItems = 4 * kMaxHeifTiles;

// The most extents of one item: libheif 1.15 refuses a file with more. Phones write one.
constexpr qint64 kMaxHeifItemExtents = 32;

// The most extents of all items together, and the most properties (ipco's boxes), item
// references and referenced items: four for each of the most items. What is kept of each stays
// within a few megabytes.
constexpr qint64 kMaxHeifExtents = 4 * kMaxHeifItems;
constexpr qint64 kMaxHeifProperties = kMaxHeifItems;
constexpr qint64 kMaxHeifReferences = 4 * kMaxHeifItems;

// The most boxes at the top of a file, all read to find a second meta box: files hold three
// to five (ftyp, meta, mdat, a free box, a movie's).
constexpr qint64 kMaxHeifTopBoxes = 1024;

struct THeifExtent {
  quint64 Offset = 0;
  quint64 Length = 0;  // 0: to the end of the file or of idat
};

struct THeifItem {
  quint32 Id = 0;
  QByteArray Type;         // four characters: "hvc1", "grid", "Exif", "mime"...
  QByteArray ContentType;  // of a "mime" item
  bool Located = false;    // whether iloc says where its bytes lie
  int Method = 0;          // 0: in the file, 1: in idat, 2: in another item
  quint64 Base = 0;
  std::vector<THeifExtent> Extents;
  quint32 Width = 0, Height = 0;  // its ispe, 0 when it has none
  QByteArray AuxType;             // its auxC's type
  // Its transforms: irot's quarter turns, an imir, and clap's clean aperture (width, height and
  // the offsets of its centre, each a numerator and a denominator).
  quint32 QuarterTurns = 0;
  bool Mirrored = false;
  bool Clipped = false;
  std::array<qint64, 8> Aperture{};
  bool Associated = false;  // whether ipma has listed its properties
  // The size its hvcC's sequence parameters code, after their conformance window; 0 when it
  // has no hvcC or that holds none.
  quint32 CodedWidth = 0, CodedHeight = 0;

  // True when the image is shown otherwise than it is coded: turned, mirrored, or cropped to a
  // clean aperture smaller than its ispe.
  bool Transformed() const;
};

struct THeifReference {
  QByteArray Type;  // "dimg", "thmb", "auxl", "cdsc"...
  quint32 From = 0;
  std::vector<quint32> To;
};

struct THeifLayout {
  qint64 FileSize = 0;
  quint32 Primary = 0;
  std::map<quint32, THeifItem> Items;
  std::vector<THeifReference> References;
  // The first reference of each type from each item, as libheif takes it.
  std::map<std::pair<QByteArray, quint32>, size_t> FirstReferences;
  QByteArray Idat;

  const THeifItem* Item(quint32 Id) const;
  // The items Id refers to by its first reference of that type, in order.
  std::vector<quint32> ReferencesFrom(quint32 Id, const char* Type) const;
  // The items that refer to Id by a reference of that type.
  std::vector<quint32> ReferencesTo(quint32 Id, const char* Type) const;
  // The item's bytes in all its extents, or -1 when an extent lies beyond its data or they add
  // up to more than Limit.
  qint64 ItemLength(const THeifItem& Item, qint64 Limit) const;
};

// The layout of the HEIF file open in File, read from its start. Raises "The photo %s cannot
// be read: %s" with the reason for a file whose boxes are damaged or that has none, that holds
// two of what the format allows once (a meta box, its pitm, iinf, iloc, iprp, idat or iref, an
// item described or located twice, an image's ispe), since readers differ in which they take,
// or more than the bounds above.
THeifLayout ReadHeifLayout(QIODevice& File, const QString& FileName);

// The bytes of Item, at most MaxBytes; raises "The photo %s cannot be read: %s" when they are
// more, lie beyond the file or in another item.
QByteArray ReadHeifItem(QIODevice& File, const THeifLayout& Layout, const THeifItem& Item,
                        qint64 MaxBytes, const QString& FileName);

[[noreturn]] void RaiseHeifUnreadable(const QString& FileName, const QString& Reason);

}  // namespace larkspan
