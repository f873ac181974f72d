#pragma once

// The walker of a TIFF file's pages: each directory read from the file into a structure of its
// own (the header, then the directory at offset 8) that TTiffReader reads like any Exif block.
// A file of more than kMaxTiffPages pages, or whose pages link back to one already walked, is
// refused (TContainerRefused).

#include <QByteArray>
#include <QIODevice>
#include <cstdint>
#include <vector>

#include "imaging/base/TiffReader.h"

namespace larkspan {

// Scanners and fax files hold tens of pages, a multi-page document some hundreds.
constexpr int kMaxTiffPages = 1000;

struct TTiffPage {
  // The header (its first directory at 8), the directory's entry count and entries.
  QByteArray Structure;
  std::uint16_t Entries = 0;
};

class TTiffPageWalker {
 public:
  // Reads the header.
  explicit TTiffPageWalker(QIODevice& File);

  bool IsTiff() const { return IsTiff_; }
  // The next page; false after the last one or at a directory cut short.
  bool Next(TTiffPage& Page);

  // The tag and entry at Index of Page.
  bool Entry(const TTiffPage& Page, std::uint16_t Index, std::uint16_t& Tag,
             TTiffEntry& Found) const;
  // The values of a BYTE, SHORT or LONG entry, read where they lie; empty for other types or
  // values not there.
  std::vector<std::uint32_t> Values(const TTiffPage& Page, const TTiffEntry& Entry) const;

 private:
  QIODevice& File_;
  QByteArray Header_;
  bool IsTiff_ = false;
  std::uint32_t Next_ = 0;
  std::vector<std::uint32_t> Walked_;
};

// The bytes a value of Type takes (1 for a type TIFF does not define).
std::uint32_t TiffTypeSize(std::uint16_t Type);

}  // namespace larkspan
