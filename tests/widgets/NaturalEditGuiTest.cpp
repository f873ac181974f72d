/*
 * Drives a number edit with keys, mouse clicks, pastes and program writes, and checks two things
 * separately: the text it shows and the clamped number it reads. Qt Test calls init before each
 * test function, and again for each row of a `_data` table, so limits and text never pass from one
 * row to the next. The table functions fetch a row, set the edit up, act, then compare the text
 * and often Value. Step puts keys, arrow clicks and direct calls behind one function, so one table
 * can cover them all.
 */
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>
#include <limits>

#include "widgets/EditLib.h"

namespace larkspan {

namespace {

// The top limit is also the maximum a new edit starts with. Both limits serve as step rows, where
// one more or one less would overflow an int.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Travels through the test tables as a plain int and is cast back with TStepper(...) just before
// Step is called.
enum TStepper { skUpKey, skDownKey, skUpArrow, skDownArrow, skStepUp, skStepDown };

// Clicks one of the edit's two arrows where the style draws it.
void ClickArrow(TNaturalEdit& Edit, QStyle::SubControl Arrow) {
  // The option is filled by hand because initStyleOption is protected in QScrollBar. The style
  // places the arrows from these fields, so a missing orientation or range could put the click
  // beside the arrow.
  QScrollBar* bar = Edit.Arrows();
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_All;
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  const QRect rect = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, Arrow, bar);
  // The rectangle is in the bar's own coordinates, so the click goes to the bar and not to the
  // edit.
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Sends Key to the edit and tells whether the edit kept it (false: it went on).
bool PressKey(TNaturalEdit& Edit, Qt::Key Key, Qt::KeyboardModifiers Modifiers = {}) {
  // A key event starts out accepted, and a widget that has no use for it calls ignore. The flag
  // read after sendEvent, which returns once the event is handled, is therefore the edit's answer.
  QKeyEvent event(QEvent::KeyPress, Key, Modifiers);
  QApplication::sendEvent(&Edit, &event);
  return event.isAccepted();
}

// Performs one step by the chosen way. Keys answer whether the edit kept them and StepUp and
// StepDown give their own result, but a mouse click has no answer, so the arrow cases return true
// whatever happened. Callers must not read that true as a step made.
bool Step(TNaturalEdit& Edit, TStepper Stepper) {
  switch (Stepper) {
    case skUpKey:
      return PressKey(Edit, Qt::Key_Up);
    case skDownKey:
      return PressKey(Edit, Qt::Key_Down);
    case skUpArrow:
      ClickArrow(Edit, QStyle::SC_ScrollBarSubLine);
      return true;
    case skDownArrow:
      ClickArrow(Edit, QStyle::SC_ScrollBarAddLine);
      return true;
    case skStepUp:
      return Edit.StepUp();
    case skStepDown:
      return Edit.StepDown();
  }
  // Reached just for a number that is no enumerator, which the cast from the table's int would
  // allow.
  return false;
}

}  // namespace

class NaturalEditGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    Edit_ = std::make_unique<TNaturalEdit>();
    Edit_->resize(80, 20);
    Edit_->show();
  }
  void cleanup() { Edit_.reset(); }

  // Uses its own edit because the one from init has already been resized to a height of 20, which
  // would hide a wrong default height.
  void NewControlShowsZeroWithFullRange() {
    TNaturalEdit edit;
    QCOMPARE(edit.text(), QStringLiteral("0"));
    QCOMPARE(edit.Value(), 0);
    QCOMPARE(edit.MinValue(), 0);
    QCOMPARE(edit.MaxValue(), kIntMax);
    QCOMPARE(edit.height(), 20);
  }

  void ReadingClampsWithoutTouchingTheText_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("empty reads the minimum") << 10 << 9999 << "" << 10;
    QTest::newRow("below the minimum") << 10 << 9999 << "5" << 10;
    QTest::newRow("above the maximum") << 10 << 9999 << "12345" << 9999;
    // Differs from the row above: 12345 fits an int and is cut to 9999, while this text cannot be
    // read as an int, counts as 0 and is then raised to 10.
    QTest::newRow("too large for 32 bits") << 10 << 9999 << "12345678901" << 10;
    QTest::newRow("inside") << 10 << 9999 << "640" << 640;
    QTest::newRow("largest 32-bit") << 0 << kIntMax << "2147483647" << kIntMax;
    // The negative minimum makes the 0 of an unreadable text visible. With a minimum of 10, as in
    // the other rows, the 0 could not be told from the minimum.
    QTest::newRow("one beyond 32 bits") << -5 << kIntMax << "2147483648" << 0;
    QTest::newRow("negative inside") << -10 << 10 << "-7" << -7;
    QTest::newRow("plus sign") << 0 << 100 << "+42" << 42;
    QTest::newRow("letters") << 10 << 9999 << "12ab" << 10;
    QTest::newRow("leading blank is no number") << 10 << 9999 << " 500" << 10;
    QTest::newRow("hexadecimal is no number") << 10 << 9999 << "0x1F" << 10;
    // The maximum has the last word when the limits cross: 30 is raised to 50, then cut to 20.
    QTest::newRow("minimum above maximum reads the maximum") << 50 << 20 << "30" << 20;
  }
  void ReadingClampsWithoutTouchingTheText() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, text);
    QFETCH(int, value);
    Edit_->setMaxValue(max);
    Edit_->setMinValue(min);
    // The text must go in after the limits. In the row with 50 over 20, setMinValue writes the
    // minimum as text, which would replace a text set earlier.
    Edit_->setText(text);
    QCOMPARE(Edit_->Value(), value);
    // Checked after Value has been read, so a read that wrote its clamped number back would fail
    // here.
    QCOMPARE(Edit_->text(), text);
  }

  // Writes in the order given, through the setters or as a form does (by property name); the
  // text is corrected only where a write says so, and Value always reads within the limits.
  void WritesInOrder_data() {
    QTest::addColumn<QString>("writes");  // "Min 10, Max 9999, Value 160"
    QTest::addColumn<bool>("asProperties");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("Value is not clamped")
        << "Min 10, Max 9999, Value 20000" << false << "20000" << 9999;
    // The one row where a limit changes the text: 150 lies above 100, so "50" becomes "150", while
    // Value still reads 100.
    QTest::newRow("a minimum above the maximum is written as text")
        << "Max 100, Value 50, Min 150" << false << "150" << 100;
    // Here 10 does not exceed 100, so the text stays "5" and just the reading rises to 10.
    QTest::newRow("raising the minimum within the maximum keeps the text")
        << "Max 100, Value 5, Min 10" << false << "5" << 10;
    QTest::newRow("lowering the maximum keeps the text")
        << "Value 500, Max 100" << false << "500" << 100;
    QTest::newRow("a form's order: MinValue, MaxValue, Value")
        << "Min 10, Max 9999, Value 160" << true << "160" << 160;
    QTest::newRow("a form's value below its minimum")
        << "Min 10, Max 9999, Value 5" << true << "5" << 10;
  }
  // Plays the writes one by one and keeps its own record of the limits. The record starts from the
  // edit's defaults, so a limit the row leaves alone is checked as well.
  void WritesInOrder() {
    QFETCH(QString, writes);
    QFETCH(bool, asProperties);
    QFETCH(QString, text);
    QFETCH(int, value);
    int min = Edit_->MinValue();
    int max = Edit_->MaxValue();
    for (const QString& write : writes.split(QStringLiteral(", "))) {
      const QStringList parts = write.split(u' ');
      // Stops the test before parts[1] is read from a malformed row.
      QCOMPARE(parts.size(), 2);
      const QString& name = parts[0];
      const int number = parts[1].toInt();
      if (asProperties) {
        // The table's short names become property names: "Min" gives "MinValue", while "Value"
        // stays as it is.
        const QString property =
            name == QStringLiteral("Value") ? name : name + QStringLiteral("Value");
        // setProperty returns false for a name the class does not declare, although it then stores
        // a dynamic property. Without this check a renamed property would go unnoticed here.
        QVERIFY(Edit_->setProperty(qPrintable(property), number));
      } else if (name == QStringLiteral("Min")) {
        Edit_->setMinValue(number);
      } else if (name == QStringLiteral("Max")) {
        Edit_->setMaxValue(number);
      } else {
        Edit_->setValue(number);
      }
      if (name == QStringLiteral("Min")) min = number;
      if (name == QStringLiteral("Max")) max = number;
    }
    QCOMPARE(Edit_->text(), text);
    QCOMPARE(Edit_->Value(), value);
    QCOMPARE(Edit_->MinValue(), min);
    QCOMPARE(Edit_->MaxValue(), max);
    if (asProperties) {
      QCOMPARE(Edit_->property("MinValue").toInt(), min);
      QCOMPARE(Edit_->property("MaxValue").toInt(), max);
      QCOMPARE(Edit_->property("Value").toInt(), value);
    }
  }

  // Crosses six ways of stepping with six starting points. `up` gives the direction, from which
  // each row derives the expected text and whether a step happens. With limits 10 to 9999 and the
  // text "5", Value reads 10: up writes 11, while down has nowhere to go and leaves "5" as it
  // stands, not corrected to 10.
  void StepsStayWithinTheLimits_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stepper");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("stepped");
    const struct {
      const char* name;
      TStepper stepper;
      bool up;
    } steppers[] = {{"Up key", skUpKey, true},        {"Down key", skDownKey, false},
                    {"upper arrow", skUpArrow, true}, {"lower arrow", skDownArrow, false},
                    {"StepUp", skStepUp, true},       {"StepDown", skStepDown, false}};
    for (const auto& s : steppers) {
      const auto row = [&](const char* what) -> QTestData& {
        // Builds names such as "Up key: inside", so a failure tells both the way of stepping and
        // the starting point.
        return QTest::addRow("%s: %s", s.name, what);
      };
      // Steps start from the clamped value, not from the text.
      row("below the minimum") << 10 << 9999 << "5" << int(s.stepper) << (s.up ? "11" : "5")
                               << s.up;
      row("inside") << 10 << 9999 << "500" << int(s.stepper) << (s.up ? "501" : "499") << true;
      row("at the maximum") << 10 << 9999 << "9999" << int(s.stepper) << (s.up ? "9999" : "9998")
                            << !s.up;
      row("at the minimum") << 10 << 9999 << "10" << int(s.stepper) << (s.up ? "11" : "10") << s.up;
      // The limit equals the largest int, so the edit has to compare before it adds; 2147483647
      // plus one does not exist in 32 bits.
      row("at the 32-bit top") << 0 << kIntMax << "2147483647" << int(s.stepper)
                               << (s.up ? "2147483647" : "2147483646") << !s.up;
      row("at the 32-bit bottom") << kIntMin << 0 << "-2147483648" << int(s.stepper)
                                  << (s.up ? "-2147483647" : "-2147483648") << s.up;
    }
  }
  void StepsStayWithinTheLimits() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, text);
    QFETCH(int, stepper);
    QFETCH(QString, after);
    QFETCH(bool, stepped);
    Edit_->setMinValue(min);
    Edit_->setMaxValue(max);
    Edit_->setText(text);
    const bool result = Step(*Edit_, TStepper(stepper));
    QCOMPARE(Edit_->text(), after);
    // StepUp and StepDown tell whether they moved; a key that moved nothing goes on to the
    // edit, which does not use Up and Down.
    if (stepper != skUpArrow && stepper != skDownArrow) QCOMPARE(result, stepped);
    // The bar rests one above its minimum, which leaves room to move either way. It must be back
    // there after each step, made or refused, or the next click on an arrow might have no room.
    QCOMPARE(Edit_->Arrows()->value(), Edit_->Arrows()->minimum() + 1);
  }

  // Shift+Up steps like Up alone and is kept by the edit, from 7 to 8.
  void ModifiersDoNotStopSteps() {
    Edit_->setValue(7);
    QVERIFY(PressKey(*Edit_, Qt::Key_Up, Qt::ShiftModifier));
    QCOMPARE(Edit_->text(), QStringLiteral("8"));
  }

  // The caret is counted from the start of the text and not from its end: in "99" at 1 it stays at
  // 1 when the text becomes "100".
  void StepKeepsTheCaret_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("stepper");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretAfter");
    QTest::newRow("Up key") << "1234" << 2 << int(skUpKey) << "1235" << 2;
    QTest::newRow("Down key at the start") << "1234" << 0 << int(skDownKey) << "1233" << 0;
    QTest::newRow("upper arrow") << "1234" << 1 << int(skUpArrow) << "1235" << 1;
    QTest::newRow("lower arrow") << "1234" << 3 << int(skDownArrow) << "1233" << 3;
    QTest::newRow("text grows") << "99" << 1 << int(skUpKey) << "100" << 1;
    // The caret at 2 would lie beyond the one character left, so it moves to the new end, 1.
    QTest::newRow("text shrinks under the caret") << "10" << 2 << int(skDownKey) << "9" << 1;
  }
  void StepKeepsTheCaret() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, stepper);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);
    Edit_->setText(text);
    Edit_->setCursorPosition(caret);
    Step(*Edit_, TStepper(stepper));
    QCOMPARE(Edit_->text(), after);
    QCOMPARE(Edit_->cursorPosition(), caretAfter);
    // A selection left behind would make the next typed digit replace the number.
    QVERIFY(!Edit_->hasSelectedText());
  }

  // Repeats the action a held arrow sends, without waiting for the repeat timer.
  // SliderSingleStepSub belongs to the upper arrow, so three of them raise 10 to 13.
  void HoldingAnArrowKeepsStepping() {
    Edit_->setValue(10);
    QScrollBar* bar = Edit_->Arrows();
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(Edit_->text(), QStringLiteral("13"));
    // Page and drag actions of the bar do nothing.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(Edit_->text(), QStringLiteral("13"));
    QCOMPARE(bar->value(), bar->minimum() + 1);
  }

  void OnlyDigitsAndBackspaceEditFromTheKeyboard_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("digits") << "345"
                            << "12345";
    QTest::newRow("letters") << "abc"
                             << "12";
    QTest::newRow("minus and plus") << "-+"
                                    << "12";
    QTest::newRow("space") << " "
                           << "12";
    // Refused characters drop out one at a time and the rest still go in: 3, 4 and 5 land after
    // the "12". Pasting differs, since there one bad character refuses the whole text.
    QTest::newRow("mixed") << "3x4 5"
                           << "12345";
  }
  void OnlyDigitsAndBackspaceEditFromTheKeyboard() {
    QFETCH(QString, typed);
    QFETCH(QString, after);
    // setText leaves the caret at the end, so typed digits are appended.
    Edit_->setText(QStringLiteral("12"));
    QTest::keyClicks(Edit_.get(), typed);
    QCOMPARE(Edit_->text(), after);
  }

  // Arabic-Indic three, superscript two and fullwidth five are numbers to Unicode, so a test by
  // QChar::isNumber would let them in. Each event carries its character as text with an unknown
  // key code, which leaves the text alone to decide.
  void DigitsOfOtherScriptsAreRefused() {
    Edit_->setText(QStringLiteral("12"));
    for (const char16_t c : {u'\u0663', u'\u00b2', u'\uff15'}) {
      QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(Edit_.get(), &event);
    }
    QCOMPARE(Edit_->text(), QStringLiteral("12"));
  }

  void BackspaceAndEnter() {
    Edit_->setText(QStringLiteral("123"));
    QTest::keyClick(Edit_.get(), Qt::Key_Backspace);
    QCOMPARE(Edit_->text(), QStringLiteral("12"));
    // Enter and Escape must leave the number as it is, neither adding a character nor undoing the
    // edit.
    QTest::keyClick(Edit_.get(), Qt::Key_Return);
    QTest::keyClick(Edit_.get(), Qt::Key_Escape);
    QCOMPARE(Edit_->text(), QStringLiteral("12"));
  }

  void PasteMustLeaveAPlainNumber_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    QTest::newRow("digits") << "34"
                            << "1234";
    QTest::newRow("letters refused whole") << "3a"
                                           << "12";
    QTest::newRow("blanks refused") << " 3"
                                    << "12";
    // The text after the paste is what counts: "12-3" is no number, although "-3" alone would be.
    QTest::newRow("a sign inside refused") << "-3"
                                           << "12";
  }
  void PasteMustLeaveAPlainNumber() {
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    Edit_->setText(QStringLiteral("12"));
    QGuiApplication::clipboard()->setText(pasted);
    Edit_->paste();
    QCOMPARE(Edit_->text(), after);
    // The first paste may have changed the text to "1234", so the shortcut has to start again from
    // "12".
    Edit_->setText(QStringLiteral("12"));
    QTest::keySequence(Edit_.get(), QKeySequence::Paste);
    QCOMPARE(Edit_->text(), after);
  }

  // A sign cannot be typed, but a paste that makes up the whole text may bring one. The minimum is
  // lowered first, as with the default of 0 Value would read 0 and not -42.
  void NegativeNumberPastedIntoEmptyEdit() {
    Edit_->setMinValue(-100);
    Edit_->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("-42"));
    Edit_->paste();
    QCOMPARE(Edit_->text(), QStringLiteral("-42"));
    QCOMPARE(Edit_->Value(), -42);
  }

  void TextWrittenByProgramStaysEditable() {
    // Text the user can no longer make must not lock the edit.
    Edit_->setText(QStringLiteral("ab"));
    // Moves the caret to the end without selecting, so that Backspace removes one character. The
    // "a" it leaves is still no number and must be accepted all the same.
    Edit_->end(false);
    QTest::keyClick(Edit_.get(), Qt::Key_Backspace);
    QCOMPARE(Edit_->text(), QStringLiteral("a"));
  }

  // The edit is 80 wide, so the arrows' right edge must lie between 76 and 79. The right text
  // margin equals their width, which keeps the number from running under them, and the resize to
  // 120 checks that they follow the edge.
  void ArrowsSitInsideTheRightEdge() {
    const QRect arrows = Edit_->Arrows()->geometry();
    QVERIFY(Edit_->rect().contains(arrows));
    QVERIFY(arrows.right() >= Edit_->width() - 4);
    QCOMPARE(Edit_->textMargins().right(), arrows.width());
    Edit_->resize(120, 20);
    QVERIFY(Edit_->Arrows()->geometry().right() >= 116);
  }

 private:
  std::unique_ptr<TNaturalEdit> Edit_;
};

}  // namespace larkspan

QTEST_MAIN(larkspan::NaturalEditGuiTest)
#include "NaturalEditGuiTest.moc"
