#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "publish/RunTypes.h"

class QWidget;

namespace larkspan {

// A message box centred on the frame of its parent's window, title bar included, as the
// window manager draws it: Qt centres a dialog on the parent's client area alone, which puts
// it half a title bar too high.
class TCentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* Event) override;
};

// An error box (critical icon, "OK") with Title, centred as TCentredMessageBox.
void ShowCriticalBox(QWidget* Parent, const QString& Title, const QString& Text);

// Modal message box centred on Parent: information ("OK") or confirmation ("&Yes", "Cancel").
// Returns mrOk for information; mrYes or mrCancel for confirmation (only "&Yes" is consent).
TModalResult MsgDialog(QWidget* Parent, const QString& Text, TMsgDlgType Type);

// A modal question centred on Parent with Buttons (at least one), the first the default and
// the last the escape: the index of the button pressed. Closing the box otherwise answers as
// the last.
int AskQuestion(QWidget* Parent, const QString& Text, const QStringList& Buttons);

}  // namespace larkspan
