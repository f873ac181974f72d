#pragma once

#include <QString>

#include "publish/RunTypes.h"

class QWidget;

namespace larkspan {

// Modal message box centred on Parent: information ("OK") or confirmation ("&Yes", "Cancel").
// Returns mrOk for information; mrYes or mrCancel for confirmation (only "&Yes" is consent).
TModalResult MsgDialog(QWidget* Parent, const QString& Text, TMsgDlgType Type);

}  // namespace larkspan
