// Any bytes as a photo copied without its location: both calls must end in a clean Error, or
// in bytes that hold no location; a file without location comes back unchanged.

#include <QByteArray>

#include "FuzzInput.h"
#include "support/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan;
  const QByteArray File = fuzz::InputBytes(Data, Size);
  try {
    fuzz::CheckLocationRemoval(File);
  } catch (const Error& Failure) {
    fuzz::Refused(Failure.message());
  }
  return 0;
}
