/*
 * Opens real message boxes through MsgDialog and AskQuestion and checks what they show and what
 * each button or key answers. Those calls return only once the box is closed, so a test first
 * registers an action with WhenMessageBoxShown. The action runs inside the box's own event loop,
 * copies what it sees and closes the box, and the comparisons follow after the call. One further
 * test puts a catcher in place of the desktop's https handler, so that opening an address starts
 * no browser.
 */
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "GuiTestHelpers.h"
#include "support/ShellOpen.h"
#include "widgets/MsgUtils.h"

namespace larkspan {

namespace {

// What a test saw of a real box before pressing one of its buttons.
struct TSeenBox {
  // Values are copied while the box is open, because they are compared only after the dialog call
  // has returned.
  QString title;
  QString text;
  QStringList buttons;
  QWidget* parent = nullptr;
  bool modal = false;
  QPoint centre;
};

}  // namespace

// Stands in for the desktop's handler of an address scheme.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> Taken;
  // Qt calls the handler through its name as a string, so the method has to be invokable and the
  // class needs Q_OBJECT.
  Q_INVOKABLE void Take(const QUrl& Url) { Taken.append(Url); }
};

class MsgUtilsGuiTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before every data row, so each box gets a new parent window.
  void init() {
    Main_ = std::make_unique<QWidget>();
    Main_->setGeometry(40, 30, 500, 300);  // away from the screen's centre
    Main_->show();
  }
  void cleanup() { Main_.reset(); }

  void RealBoxShowsCaptionsAndButtons_data() {
    // The enums travel as int, a type Qt Test columns take without registration.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("press");  // a button text, or "Escape"
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("result");
    const QStringList ok{"OK"};
    const QStringList yesCancel{"&Yes", "Cancel"};
    QTest::newRow("information, OK") << int(mtInformation) << "OK"
                                     << "Information" << ok << int(mrOk);
    QTest::newRow("information, Escape") << int(mtInformation) << "Escape"
                                         << "Information" << ok << int(mrOk);
    QTest::newRow("confirmation, Yes") << int(mtConfirmation) << "&Yes"
                                       << "Confirm" << yesCancel << int(mrYes);
    QTest::newRow("confirmation, Cancel") << int(mtConfirmation) << "Cancel"
                                          << "Confirm" << yesCancel << int(mrCancel);
    QTest::newRow("confirmation, Escape") << int(mtConfirmation) << "Escape"
                                          << "Confirm" << yesCancel << int(mrCancel);
  }
  void RealBoxShowsCaptionsAndButtons() {
    QFETCH(int, type);
    QFETCH(QString, press);
    QFETCH(QString, title);
    QFETCH(QStringList, buttons);
    QFETCH(int, result);
    TSeenBox seen;
    // Has to come before MsgDialog, which blocks. Capturing locals by reference works because the
    // action runs during that call, while they still exist.
    test::WhenMessageBoxShown([&](QMessageBox& Box) {
      seen = {Box.windowTitle(),  Box.text(),    test::ButtonTexts(Box),
              Box.parentWidget(), Box.isModal(), Box.geometry().center()};
      if (press == QStringLiteral("Escape")) {
        QTest::keyClick(&Box, Qt::Key_Escape);
        return;
      }
      for (QAbstractButton* button : Box.buttons()) {
        // The text is matched with its & mnemonic, just as the data rows spell it.
        if (button->text() == press) button->click();
      }
    });
    const QString text =
        QStringLiteral("The destination folder /home/u/gallery does not exist. Create?");
    QCOMPARE(int(MsgDialog(Main_.get(), text, TMsgDlgType(type))), result);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    // ButtonTexts sorts what it saw because the platform's style decides the order of buttons, so
    // the expected list is sorted too.
    buttons.sort();
    QCOMPARE(seen.buttons, buttons);
    QCOMPARE(seen.parent, Main_.get());
    QVERIFY(seen.modal);
    // Horizontal and vertical offsets are added together, and 2 pixels are allowed for rounding of
    // the centres.
    QVERIFY((seen.centre - Main_->geometry().center()).manhattanLength() <= 2);
  }

  // A question answers with the index of the button pressed, the first the default; Escape
  // answers as the last.
  void QuestionAnswersWithTheButtonPressed_data() {
    QTest::addColumn<QString>("press");  // a button text, "Enter" or "Escape"
    QTest::addColumn<int>("result");
    QTest::newRow("first") << "&Remove" << 0;
    QTest::newRow("middle") << "&Keep" << 1;
    QTest::newRow("last") << "Cancel" << 2;
    QTest::newRow("Enter") << "Enter" << 0;
    QTest::newRow("Escape") << "Escape" << 2;
  }
  void QuestionAnswersWithTheButtonPressed() {
    QFETCH(QString, press);
    QFETCH(int, result);
    const QStringList buttons{"&Remove", "&Keep", "Cancel"};
    TSeenBox seen;
    test::WhenMessageBoxShown([&](QMessageBox& Box) {
      // The centre is left empty since this test does not compare it.
      seen = {Box.windowTitle(),  Box.text(),    test::ButtonTexts(Box),
              Box.parentWidget(), Box.isModal(), {}};
      if (press == QStringLiteral("Escape") || press == QStringLiteral("Enter")) {
        QTest::keyClick(&Box, press == QStringLiteral("Escape") ? Qt::Key_Escape : Qt::Key_Return);
        return;
      }
      for (QAbstractButton* button : Box.buttons()) {
        if (button->text() == press) button->click();
      }
    });
    const QString text = QStringLiteral("Remove it from the copies?");
    QCOMPARE(AskQuestion(Main_.get(), text, buttons), result);
    QCOMPARE(seen.title, QStringLiteral("Confirm"));
    QCOMPARE(seen.text, text);
    // The unsorted list went to AskQuestion, because its order gives the indexes; only a copy is
    // sorted for the comparison.
    QStringList sorted = buttons;
    sorted.sort();
    QCOMPARE(seen.buttons, sorted);
    QCOMPARE(seen.parent, Main_.get());
    QVERIFY(seen.modal);
  }

  void BoxShowsTextAsWritten() {
    QString shown;
    test::WhenMessageBoxShown([&](QMessageBox& Box) {
      shown = Box.text();
      // Any button will do here: the box has to close for MsgDialog to return, and its result is
      // not used.
      Box.buttons().front()->click();
    });
    // Tags and an ampersand would show up changed if the text were escaped or stripped on its way
    // to the box.
    const QString text = QStringLiteral("<b>/tmp/a&b</b>");
    MsgDialog(Main_.get(), text, mtInformation);
    QCOMPARE(shown, text);
  }

  // The desktop gets the address unchanged; its handler taking it is success.
  void ShellOpenHandsUrlsToTheDesktop() {
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Take");
    const QUrl home(QStringLiteral(LARKSPAN_HOME_PAGE_URL));
    const bool taken = ShellOpenUrl(home);
    // Removed before the checks, because a failing QVERIFY returns at once and would leave Qt
    // holding a handler that is a destroyed local.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QVERIFY(taken);
    // Comparing the whole list also shows that the address was handed over exactly once.
    QCOMPARE(catcher.Taken, QList<QUrl>({home}));
  }

 private:
  std::unique_ptr<QWidget> Main_;
};

}  // namespace larkspan

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT classes are defined in a source file, not in a header.
QTEST_MAIN(larkspan::MsgUtilsGuiTest)
#include "MsgUtilsGuiTest.moc"
