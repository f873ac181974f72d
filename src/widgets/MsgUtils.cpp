#include "widgets/MsgUtils.h"

#include <QPushButton>
#include <QShowEvent>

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

void TCentredMessageBox::showEvent(QShowEvent* Event) {
  QMessageBox::showEvent(Event);  // the box takes its final size here
  const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  if (owner == nullptr || !owner->isVisible() || Event->spontaneous()) return;
  // The box gets the same frame as its owner; its own frame is not known until the window
  // manager has framed it, so the owner's is measured instead.
  const QRect ownerFrame = owner->frameGeometry();
  const QRect ownerClient = owner->geometry();
  const QSize decoration = ownerFrame.size() - ownerClient.size();
  QRect frame(QPoint(), size() + decoration);
  frame.moveCenter(ownerFrame.center());
  // Placed by its client area, which the manager keeps where it is asked to be; a frame's
  // position, unknown before, would be taken for the client's.
  setGeometry(QRect(frame.topLeft() + (ownerClient.topLeft() - ownerFrame.topLeft()), size()));
}

void ShowCriticalBox(QWidget* Parent, const QString& Title, const QString& Text) {
  TCentredMessageBox box(QMessageBox::Critical, Title, Text, QMessageBox::Ok, Parent);
  box.exec();
}

TModalResult MsgDialog(QWidget* Parent, const QString& Text, TMsgDlgType Type) {
  TCentredMessageBox box(Parent);
  ApplyFormFont(box);
  box.setText(Text);
  box.setTextFormat(Qt::PlainText);
  return Type == mtConfirmation ? ShowConfirmation(box) : ShowInformation(box);
}

int AskQuestion(QWidget* Parent, const QString& Text, const QStringList& Buttons) {
  Q_ASSERT_X(!Buttons.isEmpty(), "AskQuestion", "a question needs a button");
  TCentredMessageBox box(Parent);
  ApplyFormFont(box);
  box.setText(Text);
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle(QStringLiteral("Confirm"));
  box.setIcon(QMessageBox::Question);
  QList<QPushButton*> pushed;
  for (const QString& caption : Buttons) {
    const bool last = pushed.size() == Buttons.size() - 1;
    pushed << box.addButton(caption, last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
  }
  box.setDefaultButton(pushed.first());
  box.setEscapeButton(pushed.last());
  box.exec();
  const qsizetype chosen = pushed.indexOf(box.clickedButton());
  return static_cast<int>(chosen < 0 ? pushed.size() - 1 : chosen);
}

}  // namespace larkspan
