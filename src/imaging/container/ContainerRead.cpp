/*
 * Checks the range before seeking, so a refused call leaves Data untouched, while a short read has
 * overwritten it.
 */
#include "imaging/container/ContainerRead.h"

#include "support/StopToken.h"

namespace larkspan {

bool ReadAt(QIODevice& File, qint64 Offset, qint64 Count, QByteArray& Data) {
  RaiseIfStopRequested();
  if (Offset < 0 || Count < 0 || Count > kMaxMetadataBytes || !File.seek(Offset)) return false;
  Data = File.read(Count);
  return Data.size() == Count;
}

}  // namespace larkspan
