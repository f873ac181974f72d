#include "imaging/jpeg/JpegMemoryDestination.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <vector>

namespace larkspan {
namespace {

// A small gradient compressed by the library into Manager, or into the library's own memory
// destination when Manager is null. The library's default error handling is enough here.
QByteArray Compress(jpeg_destination_mgr* Manager) {
  constexpr int kSide = 48;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* libraryBuffer = nullptr;
  unsigned long librarySize = 0;
  if (Manager != nullptr)
    info.dest = Manager;
  else
    jpeg_mem_dest(&info, &libraryBuffer, &librarySize);
  info.image_width = kSide;
  info.image_height = kSide;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(3 * kSide);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < kSide; ++x) {
      row[3 * x] = static_cast<JSAMPLE>(x * 5);
      row[3 * x + 1] = static_cast<JSAMPLE>(info.next_scanline * 5);
      row[3 * x + 2] = static_cast<JSAMPLE>((x ^ info.next_scanline) * 3);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  if (Manager != nullptr) return {};
  QByteArray result(reinterpret_cast<const char*>(libraryBuffer),
                    static_cast<qsizetype>(librarySize));
  std::free(libraryBuffer);
  return result;
}

TEST(MemoryDestination, HoldsTheWholeStreamWhetherItGrowsOrNot) {
  const QByteArray expected = Compress(nullptr);
  ASSERT_GT(expected.size(), 100);
  // One byte at first doubles about a dozen times; a large first block never grows.
  for (const std::size_t first : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20}) {
    TMemoryDestination destination(first);
    Compress(destination.Manager());
    const TJpegStream stream = destination.Take();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stream.Data.get()),
                         static_cast<qsizetype>(stream.Size)),
              expected)
        << first;
    EXPECT_EQ(destination.Take().Size, 0u);  // taken once
  }
}

}  // namespace
}  // namespace larkspan
