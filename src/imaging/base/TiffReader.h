#pragma once

// Reading the TIFF structure inside an Exif APP1 marker without ever reaching outside it.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace larkspan {

inline constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
inline constexpr std::size_t kExifHeaderSize = sizeof kExifHeader;
inline constexpr std::size_t kTiffHeaderSize = 8;

// Whether Data starts with the Exif header that an Exif APP1 marker's TIFF structure follows.
inline bool StartsWithExifHeader(const unsigned char* Data, std::size_t Size) {
  return Data != nullptr && Size >= kExifHeaderSize &&
         std::memcmp(Data, kExifHeader, kExifHeaderSize) == 0;
}
inline constexpr std::size_t kTiffEntrySize = 12;

// One directory entry: its type, its count of items, and where its 4-byte value field lies.
struct TTiffEntry {
  std::uint16_t Type = 0;
  std::uint32_t Items = 0;
  std::uint64_t ValueOffset = 0;
};

// A TIFF structure with its byte order; every read checks its bounds against the structure's
// own size, so a damaged offset can never reach outside the marker.
class TTiffReader {
 public:
  TTiffReader(const unsigned char* Data, std::size_t Size) : Data_(Data), Size_(Size) {}

  bool ReadByteOrder() {
    if (Size_ < kTiffHeaderSize) return false;
    if (Data_[0] == 'I' && Data_[1] == 'I')
      LittleEndian_ = true;
    else if (Data_[0] == 'M' && Data_[1] == 'M')
      LittleEndian_ = false;
    else
      return false;
    std::uint16_t Magic = 0;
    return Read16(2, Magic) && Magic == 42;
  }

  bool Read16(std::uint64_t Offset, std::uint16_t& Value) const {
    if (Offset > Size_ || Size_ - Offset < 2) return false;
    const unsigned char* P = Data_ + Offset;
    Value = LittleEndian_ ? static_cast<std::uint16_t>(P[0] | P[1] << 8)
                          : static_cast<std::uint16_t>(P[0] << 8 | P[1]);
    return true;
  }

  bool Read32(std::uint64_t Offset, std::uint32_t& Value) const {
    std::uint16_t First = 0;
    std::uint16_t Second = 0;
    if (!Read16(Offset, First) || !Read16(Offset + 2, Second)) return false;
    Value = LittleEndian_ ? (std::uint32_t{Second} << 16 | First)
                          : (std::uint32_t{First} << 16 | Second);
    return true;
  }

  // The entry of Tag in the directory at IfdOffset; false when it is not there or the directory
  // runs past the structure's end before it.
  bool FindEntry(std::uint32_t IfdOffset, std::uint16_t Tag, TTiffEntry& Found) const {
    std::uint16_t Count = 0;
    if (IfdOffset < kTiffHeaderSize || !Read16(IfdOffset, Count)) return false;
    for (std::uint32_t Index = 0; Index < Count; ++Index) {
      const std::uint64_t Entry = std::uint64_t{IfdOffset} + 2 + kTiffEntrySize * Index;
      std::uint16_t EntryTag = 0;
      if (!Read16(Entry, EntryTag) || !Read16(Entry + 2, Found.Type) ||
          !Read32(Entry + 4, Found.Items))
        return false;
      if (EntryTag == Tag) {
        Found.ValueOffset = Entry + 8;
        return true;
      }
    }
    return false;
  }

  // Bytes read in file order, whatever the byte order.
  bool ReadBytes(std::uint64_t Offset, unsigned char* Out, std::size_t Count) const {
    if (Offset > Size_ || Size_ - Offset < Count) return false;
    for (std::size_t i = 0; i < Count; ++i) Out[i] = Data_[Offset + i];
    return true;
  }

 private:
  const unsigned char* Data_;
  std::size_t Size_;
  bool LittleEndian_ = true;
};

}  // namespace larkspan
