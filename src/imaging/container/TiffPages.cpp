/*
 * Follows a TIFF's chain of directories, copying each into a small block of its own, so positions
 * inside it count from that block and not from the file. The constructor settles the byte order
 * and the first link; each Next reads one directory and keeps the link to the following one. Entry
 * and Values work on the page handed out, and Values returns to the file only for data too large
 * for the entry itself.
 */
#include "imaging/container/TiffPages.h"

#include <algorithm>
#include <iterator>

#include "imaging/container/ContainerRead.h"

namespace larkspan {

namespace {

const unsigned char* Bytes(const QByteArray& Data) {
  return reinterpret_cast<const unsigned char*>(Data.constData());
}

TTiffReader ReaderOf(const QByteArray& Structure) {
  TTiffReader Reader(Bytes(Structure), static_cast<std::size_t>(Structure.size()));
  Reader.ReadByteOrder();
  return Reader;
}

constexpr std::uint16_t kTypeByte = 1;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;

}  // namespace

std::uint32_t TiffTypeSize(std::uint16_t Type) {
  // Indexed by type, so SHORT (3) gives 2 and LONG (4) gives 4; the undefined 0, 14 and 15 hold 1.
  static constexpr std::uint32_t kSizes[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4,
                                             8, 4, 8, 4, 1, 1, 8, 8, 8};
  return Type < std::size(kSizes) ? kSizes[Type] : 1;
}

TTiffPageWalker::TTiffPageWalker(QIODevice& File) : File_(File) {
  if (!ReadAt(File, 0, kTiffHeaderSize, Header_)) return;
  TTiffReader Reader(Bytes(Header_), kTiffHeaderSize);
  // The first link has to be taken here, before the replacement below overwrites it.
  IsTiff_ = Reader.ReadByteOrder() && Reader.Read32(4, Next_);
  // Every page's structure places its directory right after the header.
  Header_.replace(4, 4,
                  Header_[0] == 'I' ? QByteArray("\x08\0\0\0", 4) : QByteArray("\0\0\0\x08", 4));
}

bool TTiffPageWalker::Next(TTiffPage& Page) {
  if (!IsTiff_ || Next_ == 0) return false;
  if (std::find(Walked_.begin(), Walked_.end(), Next_) != Walked_.end())
    throw TContainerRefused(QStringLiteral("its pages link back to one another"));
  // A chain of exactly 1000 pages ends at its zero link above; only a further link gets here and
  // throws.
  if (Walked_.size() == kMaxTiffPages)
    throw TContainerRefused(QStringLiteral("it holds more than %1 pages").arg(kMaxTiffPages));
  // If a read below fails, Next_ stays at this offset, now listed as walked, so another call would
  // throw: stop at the first false.
  Walked_.push_back(Next_);
  const qint64 At = Next_;
  QByteArray Count;
  if (!ReadAt(File_, At, 2, Count)) return false;
  Page.Structure = Header_ + Count;
  if (!ReaderOf(Page.Structure).Read16(kTiffHeaderSize, Page.Entries)) return false;
  QByteArray Entries;
  // Ten entries of 12 bytes make 124 bytes here: 120 of entries, then the 4-byte link to the next
  // directory.
  if (!ReadAt(File_, At + 2, qint64{Page.Entries} * kTiffEntrySize + 4, Entries)) return false;
  Page.Structure += Entries.left(Entries.size() - 4);
  // The header in front lets the same reader take the link in the file's byte order.
  const QByteArray Link = Header_.left(kTiffHeaderSize) + Entries.right(4);
  if (!ReaderOf(Link).Read32(kTiffHeaderSize, Next_)) return false;
  return true;
}

bool TTiffPageWalker::Entry(const TTiffPage& Page, std::uint16_t Index, std::uint16_t& Tag,
                            TTiffEntry& Found) const {
  const TTiffReader Reader = ReaderOf(Page.Structure);
  const std::uint64_t At = kTiffHeaderSize + 2 + std::uint64_t{Index} * kTiffEntrySize;
  if (Index >= Page.Entries || !Reader.Read16(At, Tag) || !Reader.Read16(At + 2, Found.Type) ||
      !Reader.Read32(At + 4, Found.Items))
    return false;
  // A position within Page.Structure, so Found is only good together with the page it came from.
  Found.ValueOffset = At + 8;
  return true;
}

std::vector<std::uint32_t> TTiffPageWalker::Values(const TTiffPage& Page,
                                                   const TTiffEntry& Entry) const {
  std::vector<std::uint32_t> Values;
  if (Entry.Type != kTypeByte && Entry.Type != kTypeShort && Entry.Type != kTypeLong) return Values;
  const std::uint32_t Size = TiffTypeSize(Entry.Type);
  // Widened to 64 bits because a damaged count times 4 could wrap; ReadAt refuses the oversized
  // result.
  const std::uint64_t Bytes = std::uint64_t{Entry.Items} * Size;
  // Inline values are read in the page's structure; others in a structure of their own.
  QByteArray Structure = Page.Structure;
  std::uint64_t At = Entry.ValueOffset;
  // Two SHORTs fill the 4-byte field; three need 6 bytes, so the field holds their file offset
  // instead.
  if (Bytes > 4) {
    std::uint32_t Offset = 0;
    QByteArray Data;
    if (!ReaderOf(Page.Structure).Read32(Entry.ValueOffset, Offset) ||
        !ReadAt(File_, Offset, static_cast<qint64>(Bytes), Data))
      return Values;
    Structure = Header_ + Data;
    At = kTiffHeaderSize;
  }
  const TTiffReader Reader = ReaderOf(Structure);
  for (std::uint64_t I = 0; I + Size <= Bytes; I += Size) {
    std::uint16_t Short = 0;
    std::uint32_t Long = 0;
    std::uint8_t Byte = 0;
    if (Size == 1 && Reader.ReadBytes(At + I, &Byte, 1))
      Values.push_back(Byte);
    else if (Size == 2 && Reader.Read16(At + I, Short))
      Values.push_back(Short);
    else if (Size == 4 && Reader.Read32(At + I, Long))
      Values.push_back(Long);
  }
  return Values;
}

}  // namespace larkspan
