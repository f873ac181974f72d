// Message boxes under a window manager, on a virtual X display: centred on the main window's
// frame, title bar included, whether asked for by a handler or at start-up. The manager
// (openbox) is started by the test on the display xvfb-run gives.

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <functional>

#include "AppTestHelpers.h"
#include "Requirement.h"
#include "app/Application.h"
#include "app/ErrorGuard.h"
#include "widgets/MsgUtils.h"

namespace larkspan::test {

namespace {

// True once the window manager has put Window in a frame with a title bar.
bool Framed(const QWidget& Window) {
  return Window.frameGeometry().top() < Window.geometry().top();
}

// Opens a box with Open and gives the distance of its centre from Owner's. Both get the same
// frame from the manager, so their frames' centres lie as far apart as their client areas'
// centres, which the X server reports whether or not Qt has learnt the frame's size yet. The
// box is looked for from a timer, which also runs inside the box's own loop.
QPoint OffCentre(const QWidget& Owner, const std::function<void()>& Open) {
  QPoint off(-1000, -1000);
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    look.stop();
    const auto close = qScopeGuard([box] { box->reject(); });
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // Framed, and any move of the manager's done.
    if (!QTest::qWaitFor([box] { return Framed(*box); }, 5000)) qInfo("the box is not seen framed");
    QTest::qWait(100);
    off = box->geometry().center() - Owner.geometry().center();
  });
  look.start();
  Open();
  return off;
}

}  // namespace

class MessageBoxX11GuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (openbox.isEmpty()) {
      if (InCi()) QFAIL("openbox is missing (CI must run this test)");
      QSKIP("openbox is missing: install it (scripts/setup.sh)");
    }
    Manager_.start(openbox, {"--sm-disable"});
    QVERIFY(Manager_.waitForStarted());
    // A window shown before the manager has taken the display stays unframed: wait for it.
    bool managed = false;
    for (int tries = 0; tries < kHangGuardMs / 200 && !managed; ++tries) {
      QWidget probe;
      probe.resize(50, 50);
      probe.show();
      managed = QTest::qWaitFor([&] { return Framed(probe); }, 200);
    }
    QVERIFY2(managed, "openbox does not frame windows");
    InitApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    Env().SetUpTestCase();
  }
  void cleanupTestCase() {
    Manager_.terminate();
    Manager_.waitForFinished();
  }

  void boxesAreCentredOnTheFrame_data() {
    QTest::addColumn<QString>("box");
    QTest::newRow("information") << "information";
    QTest::newRow("confirmation") << "confirmation";
    QTest::newRow("error box") << "error";
    QTest::newRow("start-up message") << "start-up";
  }
  void boxesAreCentredOnTheFrame() {
    QFETCH(QString, box);
    const TProgramFolder folder({});
    TWindowServices services = DefaultWindowServices();
    services.ErrorBox = ShowErrorBox;
    // Placed away from the screen's centre before it is shown, as a window of its own.
    const auto main = std::make_unique<TfrmMain>(folder.Path(), services);
    main->move(60, 40);
    main->show();
    QPoint off;
    if (box == "start-up") {
      // As the program does with photos named on its command line, right after the window
      // is asked to show, before the manager has framed it.
      off = OffCentre(*main, [&] {
        bool done = false;
        WhenOnScreen(*main, [&] {
          main->OpenPhotoFiles({"missing.jpg"}, "/");
          done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, kHangGuardMs);
      });
    } else {
      QVERIFY(QTest::qWaitForWindowExposed(main.get()));
      QTRY_VERIFY_WITH_TIMEOUT(Framed(*main), kHangGuardMs);
    }
    if (box == "error") {
      off = OffCentre(*main, [&] { ShowErrorBox(main.get(), "Cannot open file /x.jpg"); });
    } else if (box != "start-up") {
      const TMsgDlgType type = box == "information" ? mtInformation : mtConfirmation;
      off = OffCentre(*main, [&] { MsgDialog(main.get(), "Text", type); });
    }
    QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1,
             qPrintable(QString("%1, %2 pixels off").arg(off.x()).arg(off.y())));
  }

 private:
  QProcess Manager_;
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::MessageBoxX11GuiTest)
#include "MessageBoxX11GuiTest.moc"
