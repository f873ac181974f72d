#pragma once

#include <QComboBox>
#include <functional>

class QKeyEvent;

namespace larkspan {

// A combo box that tells its owner when its list is about to open, and hands it the keys
// pressed while the list is open, so that the owner can refill the list or act on an entry.
class TComboBoxEx : public QComboBox {
  Q_OBJECT

 public:
  // Key is the Qt key code; the handler sets it to 0 to consume the key.
  using TKeyDownHandler = std::function<void(int& Key, Qt::KeyboardModifiers Shift)>;

  explicit TComboBoxEx(QWidget* Parent = nullptr);

  void SetOnDropDown(std::function<void()> Handler) { OnDropDown_ = std::move(Handler); }
  void SetOnKeyDown(TKeyDownHandler Handler) { OnKeyDown_ = std::move(Handler); }

  bool DroppedDown() const;
  // The entry highlighted in the open list, or -1.
  int HighlightedIndex() const;

  void showPopup() override;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  // True when the handler consumed the key.
  bool HandleKey(QKeyEvent* Event);

  std::function<void()> OnDropDown_;
  TKeyDownHandler OnKeyDown_;
};

}  // namespace larkspan
