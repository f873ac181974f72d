// Any bytes through our own reader of HEIF boxes, without libheif: the layout, every item's
// bytes within a bound, the check of what libheif would decode (grids, overlays, identities,
// the metadata it reads at once), and the Exif and XMP items. Each must end in a clean Error
// or in what it promises: an item's bytes as long as its extents say, metadata within its
// bound.

#include <QBuffer>
#include <QFile>
#include <algorithm>

#include "FuzzInput.h"
#include "imaging/HeifBoxes.h"
#include "imaging/HeifPicture.h"
#include "support/Error.h"

namespace larkspan::fuzz {
namespace {

// Each item's bytes, those of items longer than the file aside: extents may repeat a range.
void ReadItems(const QByteArray& Bytes) {
  const qint64 Bound = std::max<qint64>(Bytes.size(), 1);
  QBuffer Buffer;
  Buffer.setData(Bytes);
  if (!Buffer.open(QIODevice::ReadOnly)) Fail("cannot open the buffer");
  THeifLayout Layout;
  try {
    Layout = ReadHeifLayout(Buffer, QStringLiteral("input.heic"));
  } catch (const Error& Failure) {
    Refused(Failure.message());
    return;
  }
  if (Layout.Item(Layout.Primary) == nullptr) Fail("a layout without its primary image");
  for (const auto& [Id, Item] : Layout.Items) {
    if (Item.Id != Id) Fail("an item stored under another id");
    const qint64 Length = Layout.ItemLength(Item, Bound);
    try {
      const QByteArray Data =
          ReadHeifItem(Buffer, Layout, Item, Bound, QStringLiteral("input.heic"));
      if (Data.size() != Length) Fail("an item's bytes differ from its extents' length");
    } catch (const Error&) {
      if (Length >= 0 && Item.Method == 0) Fail("an item within the file could not be read");
    }
    for (const char* Type : {"dimg", "auxl", "cdsc", "thmb"}) {
      Layout.ReferencesFrom(Id, Type);
      Layout.ReferencesTo(Id, Type);
    }
    Item.Transformed();
  }
}

void ReadMetadata(const QByteArray& Bytes) {
  try {
    const THeifMetadata Metadata = ReadHeifMetadata(Bytes, QStringLiteral("input.heic"));
    qint64 Total = 0;
    for (const QList<QByteArray>* Blocks : {&Metadata.Exif, &Metadata.Xmp})
      for (const QByteArray& Block : *Blocks) Total += Block.size();
    if (Total > kMaxHeifMetadataBytes) Fail("metadata beyond its bound");
  } catch (const Error&) {
  }
}

}  // namespace
}  // namespace larkspan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan::fuzz;
  const QByteArray Bytes = InputBytes(Data, Size);
  ReadItems(Bytes);
  ReadMetadata(Bytes);
  // The check before libheif, on the file as the loaders open it.
  QFile File(WriteInput(Data, Size, QStringLiteral("input.heic")));
  if (!File.open(QIODevice::ReadOnly)) Fail("cannot open the input");
  larkspan::DecodedHeifPixels(File);
  return 0;
}
