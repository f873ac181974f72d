/*
 * Turns libjpeg's error callbacks into return values and exceptions. RunJpegStep sets the jump
 * point; a fatal error, or a stop asked for by the progress monitor, goes through error_exit to
 * JumpOnError and back there. CheckedJpegStep then reads the manager's fields to choose the Error
 * to raise.
 */
#include "imaging/jpeg/JpegGuard.h"

#include "imaging/base/PictureLimits.h"
#include "support/Error.h"

#include <jerror.h>

namespace larkspan {

namespace {

void JumpOnError(j_common_ptr Info) {
  // Pub is the manager's first member, so the library's err pointer is also the address of the
  // whole manager.
  auto* Manager = reinterpret_cast<TJpegErrorManager*>(Info->err);
  std::longjmp(Manager->Jump, 1);
}

bool WarnsOfDamage(int Code) {
  switch (Code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

// Warnings (level -1: data the library decodes past) are noted, trace messages dropped.
void NoteMessage(j_common_ptr Info, int Level) {
  if (Level >= 0) return;
  auto* Manager = reinterpret_cast<TJpegErrorManager*>(Info->err);
  if (WarnsOfDamage(Manager->Pub.msg_code)) Manager->Damaged = true;
}

void PrintNothing(j_common_ptr) {}

// Called by the library before every step of its input, a scan's start included, and before
// every call that reads rows.
void StopAfterTooManyScans(j_common_ptr Common) {
  if (!Common->is_decompressor) return;
  const auto* Limit = reinterpret_cast<const TScanLimit*>(Common->progress);
  if (Limit->Stop != nullptr && Limit->Stop->load(std::memory_order_relaxed)) {
    // Set before error_exit, which does not return: after the jump this flag is what tells a stop
    // from a library error.
    reinterpret_cast<TJpegErrorManager*>(Common->err)->Stopped = true;
    (*Common->err->error_exit)(Common);
  }
  const int Scan = reinterpret_cast<j_decompress_ptr>(Common)->input_scan_number;
  if (Scan <= kMaxJpegScans) return;
  reinterpret_cast<TJpegErrorManager*>(Common->err)->TooManyScans = Scan;
  (*Common->err->error_exit)(Common);
}

}  // namespace

jpeg_error_mgr* InitJpegErrorManager(TJpegErrorManager& Manager) {
  jpeg_error_mgr* Pub = jpeg_std_error(&Manager.Pub);
  Pub->error_exit = JumpOnError;
  Pub->emit_message = NoteMessage;
  Pub->output_message = PrintNothing;
  return Pub;
}

void TScanLimit::Attach(j_decompress_ptr Info) {
  Pub.progress_monitor = StopAfterTooManyScans;
  // Creating the decompressor clears this pointer, so attaching any earlier would be lost.
  Info->progress = &Pub;
}

void RaiseDecodeStopped() {
  throw Error(QStringLiteral("Decoding stopped"));
}

bool RunJpegStep(TJpegErrorManager& Manager, TJpegStep Step, void* Context) {
  // setjmp gives 0 when first called and 1 when JumpOnError comes back. The jump point holds only
  // while this frame is alive, so library calls that may fail belong inside Step.
  if (setjmp(Manager.Jump) != 0) return false;
  Step(Context);
  return true;
}

void CheckedJpegStep(TJpegErrorManager& Manager, TJpegStep Step, void* Context,
                     const QString& FileName) {
  if (RunJpegStep(Manager, Step, Context)) return;
  // The two stops are tested first, since the monitor sets no message code for them.
  if (Manager.Stopped) RaiseDecodeStopped();
  if (Manager.TooManyScans != 0) RaiseTooManyScans(FileName, Manager.TooManyScans);
  RaiseFmt("JPEG error #%d", QString::number(Manager.Pub.msg_code));
}

}  // namespace larkspan
