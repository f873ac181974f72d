#pragma once

// libjpeg reports fatal errors through a callback that must not return. We longjmp out of it
// to a small C-like frame and turn the failure into an Error there, so that no C++ exception
// ever unwinds through the library and no destructor is skipped by the jump.

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace larkspan {

struct TJpegErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};

// Sets Manager up so that fatal errors jump back and warnings and messages are dropped.
jpeg_error_mgr* InitJpegErrorManager(TJpegErrorManager& Manager);

// One library step. It must hold no object with a destructor: a fatal error jumps past it.
using TJpegStep = void (*)(void* Context);

// Runs Step; false when the library raised a fatal error, whose code is then in Manager.
bool RunJpegStep(TJpegErrorManager& Manager, TJpegStep Step, void* Context);

// Runs Step and raises "JPEG error #%d" with the library's message code when it fails.
void CheckedJpegStep(TJpegErrorManager& Manager, TJpegStep Step, void* Context);

}  // namespace larkspan
