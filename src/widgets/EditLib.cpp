#include "widgets/EditLib.h"

#include <QAbstractSlider>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QValidator>
#include <optional>

namespace larkspan {

namespace {

bool IsSignedDecimal(const QString& Text) {
  static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]*$"));
  return pattern.match(Text).hasMatch();
}

// An optional sign and at least one digit, within 32 bits; no blanks, no other notation.
std::optional<int> ParseDecimal(const QString& Text) {
  if (Text.isEmpty() || !IsSignedDecimal(Text)) return std::nullopt;
  bool ok = false;
  const int number = Text.toInt(&ok, 10);
  return ok ? std::optional<int>(number) : std::nullopt;
}

// Whatever the user pastes or drops must leave a text that reads as a plain number (or
// nothing); anything else is refused whole. Text the program writes is never checked.
class TSignedDecimalValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& Input, int& /*Pos*/) const override {
    return IsSignedDecimal(Input) ? Acceptable : Invalid;
  }
};

bool IsDigit(QChar Char) {
  return Char >= u'0' && Char <= u'9';
}

// A key that would insert text other than digits. Control characters (Backspace, Delete,
// Enter, the Ctrl shortcuts) go on to the edit's own handling.
bool TypesNonDigit(const QKeyEvent& Event) {
  const QString text = Event.text();
  if (text.isEmpty() || !text.front().isPrint()) return false;
  if (Event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    return false;
  }
  for (QChar c : text) {
    if (!IsDigit(c)) return true;
  }
  return false;
}

// The arrows' bar stays in the middle of this range, so both arrows always look usable.
constexpr int kArrowsRest = 1;

}  // namespace

TNaturalEdit::TNaturalEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new TSignedDecimalValidator(this));
  setText(QStringLiteral("0"));
  setMinValue(0);
  setMaxValue(std::numeric_limits<int>::max());

  Arrows_ = new QScrollBar(Qt::Vertical, this);
  Arrows_->setRange(kArrowsRest - 1, kArrowsRest + 1);
  Arrows_->setValue(kArrowsRest);
  Arrows_->setFocusPolicy(Qt::NoFocus);
  Arrows_->setCursor(Qt::ArrowCursor);
  connect(Arrows_, &QAbstractSlider::actionTriggered, this, &TNaturalEdit::ArrowsAction);

  resize(width(), 20);
  PlaceArrows();
}

int TNaturalEdit::Value() const {
  int number = ParseDecimal(text()).value_or(0);
  if (number < MinValue_) number = MinValue_;
  if (number > MaxValue_) number = MaxValue_;
  return number;
}

void TNaturalEdit::setMinValue(int Min) {
  MinValue_ = Min;
  if (Value() < MinValue_) setValue(MinValue_);
}

void TNaturalEdit::setMaxValue(int Max) {
  MaxValue_ = Max;
}

void TNaturalEdit::setValue(int Number) {
  setText(QString::number(Number));
}

bool TNaturalEdit::StepUp() {
  const int value = Value();
  if (value >= MaxValue_) return false;
  setValue(value + 1);
  return true;
}

bool TNaturalEdit::StepDown() {
  const int value = Value();
  if (value <= MinValue_) return false;
  setValue(value - 1);
  return true;
}

bool TNaturalEdit::StepKeepingCaret(bool (TNaturalEdit::*Step)()) {
  // Writing the text moves the caret to the end; the user's place in the text matters more.
  const int caret = cursorPosition();
  const bool stepped = (this->*Step)();
  if (cursorPosition() != caret) setCursorPosition(caret);
  return stepped;
}

void TNaturalEdit::keyPressEvent(QKeyEvent* Event) {
  // Modifiers are not looked at: Shift+Up steps as well.
  const bool stepped = (Event->key() == Qt::Key_Up && StepKeepingCaret(&TNaturalEdit::StepUp)) ||
                       (Event->key() == Qt::Key_Down && StepKeepingCaret(&TNaturalEdit::StepDown));
  if (stepped || TypesNonDigit(*Event)) {
    Event->accept();
    return;
  }
  QLineEdit::keyPressEvent(Event);
}

void TNaturalEdit::ArrowsAction(int Action) {
  if (Action == QAbstractSlider::SliderSingleStepSub) StepKeepingCaret(&TNaturalEdit::StepUp);
  if (Action == QAbstractSlider::SliderSingleStepAdd) StepKeepingCaret(&TNaturalEdit::StepDown);
  // The bar itself never moves; every other action (page, drag, wheel) is ignored.
  Arrows_->setSliderPosition(kArrowsRest);
}

void TNaturalEdit::resizeEvent(QResizeEvent* Event) {
  QLineEdit::resizeEvent(Event);
  PlaceArrows();
}

void TNaturalEdit::PlaceArrows() {
  if (!Arrows_) return;
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  Arrows_->setGeometry(width() - frame - extent, frame, extent, height() - 2 * frame);
  setTextMargins(0, 0, extent, 0);
}

}  // namespace larkspan
