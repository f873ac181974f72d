#pragma once

// What the fuzz targets share: the input as a file with the extension that picks its reader,
// a box chosen by the input, and the checks that every call ends in a clean Error or a sound
// picture. Anything else (a sanitizer report, another exception, a broken promise) aborts.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace larkspan::fuzz {

// A box as the callers pass it (at least 10 each way), chosen by the input's last byte, which
// the decoders ignore as data after the picture.
struct TBox {
  int Width;
  int Height;
};
TBox BoxFor(const std::uint8_t* Data, std::size_t Size);

// The input's bytes, copied.
QByteArray InputBytes(const std::uint8_t* Data, std::size_t Size);

// A JPEG quality from 10 to 100, from the same byte.
int QualityFor(const std::uint8_t* Data, std::size_t Size);

// A folder of this process's own, in memory where /dev/shm exists.
QString WorkFolder();

// Writes the input to the file Name in WorkFolder and returns its path.
QString WriteInput(const std::uint8_t* Data, std::size_t Size, const QString& Name);

// LoadFittedBitmap must end in an Error that leaves the caller's bitmap as it was, or in a
// Format_BGR888 picture whose sides lie between 1 and the box's.
void LoadAndCheck(const QString& FileName, TBox Box, bool Fast);

// LoadPreviewBitmap, never stopped, with the same promises.
void PreviewAndCheck(const QString& FileName, TBox Box);

// Where the preview's own decoder of a progressive file's DC scans serves Data for the box, its
// picture must be the library's of the same DC scans written as baseline. Returns whether it
// served.
bool CompareDcPlanes(const QByteArray& Data, TBox Box);

// The file's location removed: a file without location must come back unchanged, and the
// copy must hold none. Raises the Error of a file it refuses.
void CheckLocationRemoval(const QByteArray& File);

// One run of a loading target: the input as the file Name, loaded fast and at best quality
// into the box it chooses. Returns the fuzzer's verdict.
int LoadFittedTarget(const std::uint8_t* Data, std::size_t Size, const QString& Name);

[[noreturn]] void Fail(const char* What);

// Whether the inputs are seeds that must decode (LARKSPAN_FUZZ_MUST_DECODE=1, set by
// run-fuzzers.sh for its seed check): a target made fast by failing at the header fuzzes
// nothing.
bool MustDecode();

// Where a target's input was refused with Failure: aborts, with the message, when MustDecode.
void Refused(const QString& Failure);

}  // namespace larkspan::fuzz
