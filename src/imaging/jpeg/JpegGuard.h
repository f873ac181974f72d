#pragma once

// libjpeg reports fatal errors through a callback that must not return. We longjmp out of it
// to a small C-like frame and turn the failure into an Error there, so that no C++ exception
// ever unwinds through the library and no destructor is skipped by the jump.

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <QString>

namespace larkspan {

struct TJpegErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  int TooManyScans = 0;  // the scan that passed kMaxJpegScans, when that stopped the library
  bool Stopped = false;  // TScanLimit::Stop was set: the picture is no longer wanted
  bool Damaged = false;  // the library warned of corrupt or missing data it decoded past
};

// Sets Manager up so that fatal errors jump back and messages are dropped. A warning of
// corrupt or missing coded data sets Damaged: a premature end of the file (JWRN_JPEG_EOF), a
// segment cut short or a lost restart marker (JWRN_HIT_MARKER, JWRN_MUST_RESYNC), bad Huffman
// or arithmetic codes (JWRN_HUFF_BAD_CODE, JWRN_ARITH_BAD_CODE) and broken scan parameters
// (JWRN_NOT_SEQUENTIAL, JWRN_BOGUS_PROGRESSION). Bytes between segments (JWRN_EXTRANEOUS_DATA),
// which good camera files carry, and warnings about metadata do not.
jpeg_error_mgr* InitJpegErrorManager(TJpegErrorManager& Manager);

// Stops a decompress object, through its error exit, once its input passes kMaxJpegScans
// scans: the library walks the whole picture again for each scan. Attach it once the object
// is created; it must outlive the object's use. It also stops the object once Stop, when
// given, turns true: the library asks between rows and between the input's steps, so a
// decode nobody waits for any more ends within a few rows.
struct TScanLimit {
  jpeg_progress_mgr Pub{};
  const std::atomic<bool>* Stop = nullptr;
  void Attach(j_decompress_ptr Info);
};

// One library step. It must hold no object with a destructor: a fatal error jumps past it.
using TJpegStep = void (*)(void* Context);

// Runs Step; false when the library raised a fatal error, whose code is then in Manager.
bool RunJpegStep(TJpegErrorManager& Manager, TJpegStep Step, void* Context);

// Runs Step and raises "JPEG error #%d" with the library's message code when it fails,
// "The picture %s has too many scans (%d)", naming FileName, when TScanLimit stopped it for its
// scans, or RaiseDecodeStopped's error when its Stop did.
void CheckedJpegStep(TJpegErrorManager& Manager, TJpegStep Step, void* Context,
                     const QString& FileName = QString());

// Raises "Decoding stopped": a decode was ended since its picture is no longer wanted. Nobody
// sees it; the caller that set the flag drops the outcome.
[[noreturn]] void RaiseDecodeStopped();

// The most memory a decoder may take. A progressive file keeps all its coefficients until the
// last scan: a header claiming a huge picture would otherwise make the library take many
// gigabytes for a file of a few bytes. A gigabyte holds the coefficients of pictures of over
// 300 megapixels.
constexpr long kMaxLibraryMemory = 1L << 30;

}  // namespace larkspan
