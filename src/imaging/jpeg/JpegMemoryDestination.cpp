/*
 * Collects a compressor's output in one malloc'd block through three library callbacks: Start
 * hands over the block, Grow doubles it and End works out the size. Take belongs after
 * jpeg_finish_compress, which calls End.
 */
#include "imaging/jpeg/JpegMemoryDestination.h"

#include "support/Error.h"

#include <jerror.h>

namespace larkspan {

TMemoryDestination::TMemoryDestination(std::size_t FirstCapacity) {
  State_.Capacity = FirstCapacity > 0 ? FirstCapacity : 1;
  State_.Data = static_cast<JOCTET*>(std::malloc(State_.Capacity));
  if (State_.Data == nullptr) RaiseOutOfMemory();
  State_.Pub.init_destination = Start;
  State_.Pub.empty_output_buffer = Grow;
  State_.Pub.term_destination = End;
}

TJpegStream TMemoryDestination::Take() {
  TJpegStream Stream;
  Stream.Size = State_.Size;
  Stream.Data.reset(State_.Data);
  State_.Data = nullptr;
  State_.Capacity = 0;
  State_.Size = 0;
  return Stream;
}

void TMemoryDestination::Start(j_compress_ptr Info) {
  auto* State = reinterpret_cast<TState*>(Info->dest);
  State->Pub.next_output_byte = State->Data;
  State->Pub.free_in_buffer = State->Capacity;
}

// Called when the whole block is full.
boolean TMemoryDestination::Grow(j_compress_ptr Info) {
  auto* State = reinterpret_cast<TState*>(Info->dest);
  const std::size_t Capacity = State->Capacity * 2;
  auto* Data = static_cast<JOCTET*>(std::realloc(State->Data, Capacity));
  // A failed realloc leaves the old block in State->Data, so the destructor still frees it after
  // the jump.
  if (Data == nullptr) ERREXIT1(Info, JERR_OUT_OF_MEMORY, 0);
  // The old block is full, so writing goes on at its end: 16384 bytes become 32768, with 16384
  // free.
  State->Pub.next_output_byte = Data + State->Capacity;
  State->Pub.free_in_buffer = Capacity - State->Capacity;
  State->Data = Data;
  State->Capacity = Capacity;
  return TRUE;
}

void TMemoryDestination::End(j_compress_ptr Info) {
  auto* State = reinterpret_cast<TState*>(Info->dest);
  State->Size = State->Capacity - State->Pub.free_in_buffer;
}

}  // namespace larkspan
