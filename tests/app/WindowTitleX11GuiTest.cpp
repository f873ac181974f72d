// Window titles as the X server holds them. A desktop's platform layer appends the
// application's display name to every title it is given (never offscreen), so this test runs
// on a virtual X display and reads the titles back with xdotool.

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>

#include "AppTestHelpers.h"
#include "app/AboutForm.h"
#include "app/Application.h"
#include "app/ErrorGuard.h"
#include "app/OpenPictureDialog.h"
#include "widgets/MsgUtils.h"
#include "widgets/PathDialog.h"
#include "widgets/ProgressDlg.h"

namespace larkspan::test {

namespace {

// Asks a separate process for the name by the window's X id, so the answer comes from the server
// and not from Qt's own copy of the title. A failure gives a marker text, which then shows up in
// the comparison as the title found.
QString XTitle(const QWidget& Window) {
  QProcess xdotool;
  xdotool.start("xdotool", {"getwindowname", QString::number(Window.winId())});
  if (!xdotool.waitForFinished() || xdotool.exitCode() != 0) return "(xdotool failed)";
  QString title = QString::fromUtf8(xdotool.readAllStandardOutput());
  // The tool ends its output with one line end; just that one is cut, so a line end within the
  // title itself would still show.
  if (title.endsWith(u'\n')) title.chop(1);
  return title;
}

struct TTitles {
  QString Own;  // the widget's title
  QString X;    // what the desktop shows
};

// Opens a modal window with Open, reads its titles and closes it.
TTitles ModalTitles(const std::function<void()>& Open) {
  TTitles titles;
  // Queued before Open is called, because Open blocks in the dialog's own event loop; the timer
  // fires inside that loop, while the locals captured by reference are still alive.
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget(), kHangGuardMs);
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Both titles are read while the dialog is on screen; rejecting it then ends its loop and lets
    // Open return.
    titles = {dialog->windowTitle(), XTitle(*dialog)};
    dialog->reject();
  });
  Open();
  return titles;
}

}  // namespace

class WindowTitleX11GuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // On the offscreen platform nothing is appended to titles, so the comparisons would pass
    // without testing anything.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    InitApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    Env().SetUpTestCase();
  }

  void titlesAreExactlyTheCaptions_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");  // empty: the dialog's own
    QTest::newRow("main window") << "main"
                                 << "Larkspan Publisher";
    QTest::newRow("About box") << "about"
                               << "About Larkspan Publisher";
    QTest::newRow("information") << "information"
                                 << "Information";
    QTest::newRow("confirmation") << "confirmation"
                                  << "Confirm";
    QTest::newRow("error box") << "error"
                               << "Larkspan Publisher";
    QTest::newRow("progress window") << "progress"
                                     << "Publishing...";
    QTest::newRow("folder picker") << "picker"
                                   << "Browse for Folder";
    // This row has no fixed caption, so the title the dialog gives itself is the expected one.
    QTest::newRow("Add dialog") << "add" << QString();
  }
  void titlesAreExactlyTheCaptions() {
    QFETCH(QString, window);
    QFETCH(QString, title);
    const TProgramFolder folder({});
    const auto main = NewWindow(folder.Path());
    TTitles titles;
    if (window == "main") {
      titles = {main->windowTitle(), XTitle(*main)};
    } else if (window == "about") {
      titles = ModalTitles([&] { ShowAboutBox(main.get(), DefaultWindowServices()); });
    } else if (window == "information" || window == "confirmation") {
      const TMsgDlgType type = window == "information" ? mtInformation : mtConfirmation;
      titles = ModalTitles([&] { MsgDialog(main.get(), "Text", type); });
    } else if (window == "error") {
      titles = ModalTitles([&] { ShowErrorBox(main.get(), "Cannot open file /x.jpg"); });
    } else if (window == "progress") {
      // Show returns at once here, so the titles are read in line, without the timer ModalTitles
      // needs.
      TProgressAdapter progress(main.get());
      progress.SetCaption("Publishing...");
      progress.Show();
      QVERIFY(QTest::qWaitForWindowExposed(progress.Window()));
      titles = {progress.Window()->windowTitle(), XTitle(*progress.Window())};
    } else if (window == "picker") {
      titles = ModalTitles([&] { main->PathDialog()->Execute(); });
    } else if (window == "add") {
      titles = ModalTitles(
          [&] { ExecuteOpenPictureDialog(main.get(), FixturePath("photos"), PictureFilter()); });
      // Two empty titles would compare equal below, so the dialog must have a title, and one
      // without the application's name.
      QVERIFY(!titles.Own.isEmpty());
      QVERIFY2(!titles.Own.contains("Larkspan"), qPrintable(titles.Own));
    }
    // The first comparison catches a wrong caption, the second an addition by the platform:
    // "Confirm" with the application's name after it on the desktop passes the first and fails the
    // second.
    if (!title.isEmpty()) QCOMPARE(titles.Own, title);
    QCOMPARE(titles.X, titles.Own);
  }
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::WindowTitleX11GuiTest)
#include "WindowTitleX11GuiTest.moc"
