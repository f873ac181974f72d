#pragma once

#include "publish/GalleryHost.h"

#include <QString>

class QWidget;

namespace larkspan {

// Modal message box centred on Parent: information ("OK") or confirmation ("&Yes", "Cancel").
TModalResult MsgDialog(QWidget* Parent, const QString& Text, TMsgDlgType Type);

}  // namespace larkspan
