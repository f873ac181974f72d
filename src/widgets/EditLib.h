#pragma once

#include <QLineEdit>
#include <QString>
#include <limits>

class QScrollBar;

namespace larkspan {

// A single-line edit for a whole number between two limits. Keys type digits only; Up and
// Down, and the two small arrows at the right edge, step by one. The number lives only in
// the text: reading Value clamps it into the limits (minimum first), while the text stays
// as typed until Value is written.
//
// Designer and .ui files set MinValue, MaxValue and Value, in that order.
class TNaturalEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
  Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
  Q_PROPERTY(int Value READ Value WRITE setValue)

 public:
  explicit TNaturalEdit(QWidget* parent = nullptr);

  int MinValue() const { return MinValue_; }
  int MaxValue() const { return MaxValue_; }
  int Value() const;

  // Raising the minimum above the number shown writes the new minimum as the text.
  void setMinValue(int Min);
  // Never touches the text.
  void setMaxValue(int Max);
  // Shows Number as it is, even outside the limits.
  void setValue(int Number);

  // Move Value by one while it is strictly inside its limit; tell whether it moved.
  bool StepUp();
  bool StepDown();

  // The small vertical scroll bar whose arrows step the number.
  QScrollBar* Arrows() const { return Arrows_; }

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void ArrowsAction(int Action);
  bool StepKeepingCaret(bool (TNaturalEdit::*Step)());
  void PlaceArrows();

  int MinValue_ = 0;
  int MaxValue_ = std::numeric_limits<int>::max();
  QScrollBar* Arrows_ = nullptr;
};

}  // namespace larkspan
