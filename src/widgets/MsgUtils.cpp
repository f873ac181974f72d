#include "widgets/MsgUtils.h"

#include <QMessageBox>
#include <QPushButton>

#include "widgets/WidgetFont.h"

namespace larkspan {

namespace {

TModalResult ShowInformation(QMessageBox& Box) {
  Box.setWindowTitle(QStringLiteral("Information"));
  Box.setIcon(QMessageBox::Information);
  QPushButton* ok = Box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  Box.setDefaultButton(ok);
  Box.setEscapeButton(ok);
  Box.exec();
  return mrOk;
}

TModalResult ShowConfirmation(QMessageBox& Box) {
  Box.setWindowTitle(QStringLiteral("Confirm"));
  Box.setIcon(QMessageBox::Question);
  QPushButton* yes = Box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  QPushButton* cancel = Box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  Box.setDefaultButton(yes);
  Box.setEscapeButton(cancel);
  Box.exec();
  // Closing the box any other way than with "&Yes" is no consent.
  return Box.clickedButton() == yes ? mrYes : mrCancel;
}

}  // namespace

TModalResult MsgDialog(QWidget* Parent, const QString& Text, TMsgDlgType Type) {
  QMessageBox box(Parent);
  ApplyFormFont(box);
  box.setText(Text);
  box.setTextFormat(Qt::PlainText);
  return Type == mtConfirmation ? ShowConfirmation(box) : ShowInformation(box);
}

}  // namespace larkspan
