#include "app/WindowServices.h"

#include "app/ErrorGuard.h"
#include "app/OpenPictureDialog.h"
#include "support/MsgUtils.h"
#include "support/ShellOpen.h"

namespace larkspan {

TWindowServices DefaultWindowServices() {
  return {larkspan::MsgDialog, ShowErrorBox, ShellOpenUrl, ExecuteOpenPictureDialog};
}

}  // namespace larkspan
