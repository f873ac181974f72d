/*
 * Binds the windows' services to the real functions, listed in the order TWindowServices declares
 * its members.
 */
#include "app/WindowServices.h"

#include "app/ErrorGuard.h"
#include "app/OpenPictureDialog.h"
#include "support/ShellOpen.h"
#include "widgets/MsgUtils.h"

namespace larkspan {

TWindowServices DefaultWindowServices() {
  return {larkspan::MsgDialog, AskQuestion, ShowErrorBox, ShellOpenUrl, ExecuteOpenPictureDialog};
}

}  // namespace larkspan
