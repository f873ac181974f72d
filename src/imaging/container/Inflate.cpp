/*
 * Runs zlib's streaming inflate in one block loop that two callers share: one keeps the output,
 * the other only counts it, and each can end the loop early through its callback. Compression and
 * the CRC are single calls over the whole array.
 */
#include "imaging/container/Inflate.h"

#include <memory>

#include <zlib.h>

#include "imaging/container/ContainerRead.h"

namespace larkspan {

namespace {

constexpr qsizetype kInflateBlock = 64 * 1024;

struct TInflateEnd {
  void operator()(z_stream* Stream) const { inflateEnd(Stream); }
};

// Inflates Stream a block at a time, handing each block to Take, until its end, its damage, or
// Take returning false. Returns whether the stream's end was reached.
template <typename TTake>
bool InflateBlocks(const QByteArray& Stream, TTake Take) {
  z_stream State{};
  if (Stream.isEmpty() || inflateInit(&State) != Z_OK) return false;
  // Built only once inflateInit has succeeded; it then frees zlib's state on every way out,
  // including an exception from Take.
  const std::unique_ptr<z_stream, TInflateEnd> Ending(&State);
  State.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Stream.constData()));
  State.avail_in = static_cast<uInt>(Stream.size());
  QByteArray Block(kInflateBlock, Qt::Uninitialized);
  int Status = Z_OK;
  // All input is given up front, so a stream cut short ends in Z_BUF_ERROR once inflate can make
  // no progress.
  while (Status == Z_OK) {
    State.next_out = reinterpret_cast<Bytef*>(Block.data());
    State.avail_out = static_cast<uInt>(kInflateBlock);
    Status = inflate(&State, Z_NO_FLUSH);
    // Take also gets the bytes made before an error, since Status is tested only afterwards.
    if (!Take(Block.constData(), kInflateBlock - static_cast<qsizetype>(State.avail_out)))
      return false;
  }
  return Status == Z_STREAM_END;
}

}  // namespace

QByteArray Inflated(const QByteArray& Stream) {
  QByteArray Out;
  const bool Whole = InflateBlocks(Stream, [&Out](const char* Data, qsizetype Size) {
    Out.append(Data, Size);
    return Out.size() <= kMaxMetadataBytes;
  });
  return Whole ? Out : QByteArray();
}

qint64 InflatedSize(const QByteArray& Stream, qint64 Cap) {
  qint64 Total = 0;
  // With a Cap of 100,000, a first full block (65,536) goes on and a second (131,072) stops the
  // count.
  InflateBlocks(Stream, [&Total, Cap](const char*, qsizetype Size) {
    Total += Size;
    return Total <= Cap;
  });
  return Total;
}

QByteArray Deflated(const QByteArray& Data) {
  // The bound covers the worst case; compress2 then sets Size to the length used, which the
  // truncation needs.
  uLongf Size = compressBound(static_cast<uLong>(Data.size()));
  QByteArray Out(static_cast<qsizetype>(Size), '\0');
  if (compress2(reinterpret_cast<Bytef*>(Out.data()), &Size,
                reinterpret_cast<const Bytef*>(Data.constData()), static_cast<uLong>(Data.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  Out.truncate(static_cast<qsizetype>(Size));
  return Out;
}

quint32 Crc32(const QByteArray& Data) {
  return static_cast<quint32>(crc32(crc32(0, nullptr, 0),
                                    reinterpret_cast<const Bytef*>(Data.constData()),
                                    static_cast<uInt>(Data.size())));
}

}  // namespace larkspan
