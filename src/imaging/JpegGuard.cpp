/*
 * Turns libjpeg's fatal errors into a false result or an Error: InitJpegErrorManager installs the
 * callbacks, RunJpegStep sets the jump point and JumpOnError goes back to it.
 */
#include "imaging/JpegGuard.h"

#include "support/Error.h"

namespace larkspan {

namespace {

void JumpOnError(j_common_ptr Info) {
  // Info->err points at Pub, the first member of TJpegErrorManager, so the same address is also
  // that of the whole manager.
  auto* Manager = reinterpret_cast<TJpegErrorManager*>(Info->err);
  std::longjmp(Manager->Jump, 1);
}

// Warnings (corrupt or truncated data the library decodes past) and trace messages.
void IgnoreMessage(j_common_ptr, int) {}

void PrintNothing(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* InitJpegErrorManager(TJpegErrorManager& Manager) {
  jpeg_error_mgr* Pub = jpeg_std_error(&Manager.Pub);
  Pub->error_exit = JumpOnError;
  Pub->emit_message = IgnoreMessage;
  Pub->output_message = PrintNothing;
  return Pub;
}

bool RunJpegStep(TJpegErrorManager& Manager, TJpegStep Step, void* Context) {
  // Jump is valid only until this function returns, so library calls that can fail must run inside
  // a Step.
  if (setjmp(Manager.Jump) != 0) return false;
  Step(Context);
  return true;
}

void CheckedJpegStep(TJpegErrorManager& Manager, TJpegStep Step, void* Context) {
  if (!RunJpegStep(Manager, Step, Context))
    RaiseFmt("JPEG error #%d", QString::number(Manager.Pub.msg_code));
}

}  // namespace larkspan
