#pragma once

#include <QString>
#include <functional>

#include "publish/GalleryHost.h"

class QWidget;

namespace larkspan {

// Modal message box centred on Parent: information ("OK") or confirmation ("&Yes", "Cancel").
// Returns mrOk for information; mrYes or mrCancel for confirmation (only "&Yes" is consent).
TModalResult MsgDialog(QWidget* Parent, const QString& Text, TMsgDlgType Type);

// Replaces the box for every MsgDialog call (tests): the hook sees the call and returns the
// answer. An empty hook restores the real box.
using TMsgDialogHook =
    std::function<TModalResult(QWidget* Parent, const QString& Text, TMsgDlgType Type)>;
void SetMsgDialogHook(TMsgDialogHook Hook);

}  // namespace larkspan
