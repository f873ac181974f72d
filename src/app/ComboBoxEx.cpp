/*
 * Passes key presses from the open list's view and from the box itself through one handler, which
 * may swallow them; the rest go on to QComboBox.
 */
#include "app/ComboBoxEx.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace larkspan {

TComboBoxEx::TComboBoxEx(QWidget* Parent) : QComboBox(Parent) {
  // Installed after the popup's own filter, so this one sees the keys first.
  view()->installEventFilter(this);
}

bool TComboBoxEx::DroppedDown() const {
  return view()->isVisible();
}

int TComboBoxEx::HighlightedIndex() const {
  const QModelIndex index = view()->currentIndex();
  return index.isValid() ? index.row() : -1;
}

void TComboBoxEx::showPopup() {
  // Runs before the list opens, so entries changed here already show.
  if (OnDropDown_) OnDropDown_();
  QComboBox::showPopup();
}

bool TComboBoxEx::HandleKey(QKeyEvent* Event) {
  if (!OnKeyDown_) return false;
  // The handler gets a copy to zero; the event itself stays unchanged for QComboBox.
  int key = Event->key();
  OnKeyDown_(key, Event->modifiers());
  return key == 0;
}

bool TComboBoxEx::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == view() && Event->type() == QEvent::KeyPress &&
      HandleKey(static_cast<QKeyEvent*>(Event)))
    return true;
  return QComboBox::eventFilter(Watched, Event);
}

void TComboBoxEx::keyPressEvent(QKeyEvent* Event) {
  if (HandleKey(Event)) return;
  QComboBox::keyPressEvent(Event);
}

}  // namespace larkspan
