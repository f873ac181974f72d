/*
 * Checks a progress window: its bar, its estimate of the time left, its cancelling, and the way it
 * disables the program's other windows while shown. The window reads the time from a clock the
 * test supplies, so a test moves Now_ forward and calls SetPercent instead of waiting. An estimate
 * needs an earlier SetPercent call as reference and more than three seconds since then. The last
 * tests reach the same window through TProgressAdapter, which creates it, frees it and also copes
 * with its early end.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "GuiTestHelpers.h"
#include "widgets/ProgressDlg.h"

namespace larkspan {

namespace {

// One SetPercent call and the label text expected right after it.
struct TPercentAt {
  qint64 ms;  // since the first call
  double percent;
  QString timeText;  // lblTime afterwards
};

}  // namespace

class ProgressGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    Main_ = std::make_unique<QWidget>();
    Main_->setWindowTitle(QStringLiteral("main"));
    Main_->setGeometry(30, 20, 600, 400);  // away from the screen's centre
    Main_->show();
    // Owned by its parent Main_. The QPointer turns null when the window is deleted, by whomever.
    Window_ = new TfrmProgress(Main_.get());
    Now_ = 1000000;
    // The clock reads Now_ at each call, in milliseconds, so a test changes the time by assigning
    // to it.
    Window_->SetClock([this] { return Now_; });
  }
  void cleanup() {
    // Does nothing when a test has already deleted the window, because the QPointer is then null.
    delete Window_.data();
    Main_.reset();
  }

  void CreatedWindowLooksAsDesigned() {
    QCOMPARE(Window_->objectName(), QStringLiteral("frmProgress"));
    QCOMPARE(Window_->windowTitle(), QStringLiteral("Processing..."));
    QCOMPARE(Window_->size(), QSize(392, 148));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(Window_->minimumSize(), Window_->maximumSize());
    QVERIFY(!(Window_->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(Window_->windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(Window_->font().pixelSize(), 11);

    const auto* panel = Window_->findChild<QWidget*>(QStringLiteral("Panel1"));
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(10, 10, 371, 93));
    QCOMPARE(Window_->lblText()->parentWidget(), panel);
    QCOMPARE(Window_->lblText()->pos(), QPoint(15, 18));
    QCOMPARE(Window_->lblText()->text(), QString());
    QCOMPARE(Window_->ProgressBar()->geometry(), QRect(15, 45, 340, 16));
    QCOMPARE(Window_->ProgressBar()->minimum(), 0);
    QCOMPARE(Window_->ProgressBar()->maximum(), 100);
    QCOMPARE(Window_->lblTime()->pos(), QPoint(15, 70));
    QCOMPARE(Window_->lblTime()->text(), QString());
    QCOMPARE(Window_->btnCancel()->parentWidget(), Window_.data());
    // The right edge, 306 + 75 = 381, lines up with the panel's, 10 + 371.
    QCOMPARE(Window_->btnCancel()->geometry(), QRect(306, 114, 75, 25));
    QCOMPARE(Window_->btnCancel()->text(), QStringLiteral("Cancel"));
    // Without focus the button gets no key presses, so a stray space bar cannot cancel the work.
    QCOMPARE(Window_->btnCancel()->focusPolicy(), Qt::NoFocus);
  }

  void BarMovesByWholePercents() {
    QSignalSpy written(Window_->ProgressBar(), &QProgressBar::valueChanged);
    Window_->SetPercent(0);
    Window_->SetPercent(0.5);
    QCOMPARE(Window_->ProgressBar()->value(), 0);
    Window_->SetPercent(1.7);
    QCOMPARE(Window_->ProgressBar()->value(), 1);
    // Percentages are cut and not rounded: 0 and 0.5 leave the bar at 0, and 1.7 moves it to 1. A
    // signal comes just when the whole number changes, so there has been one so far.
    QCOMPARE(written.count(), 1);
    Window_->SetPercent(99.9);
    QCOMPARE(Window_->ProgressBar()->value(), 99);
    Window_->SetPercent(100);
    QCOMPARE(Window_->ProgressBar()->value(), 100);
  }

  void EstimateUsesTheRateOfTheLastInterval_data() {
    QTest::addColumn<QList<TPercentAt>>("steps");
    // At 7000 the text stays, as two seconds have passed since the last estimate. At 10000 the bar
    // has gained 20 percent in the 5 seconds since 5000, so the 60 left take 15.
    QTest::newRow("five whole percents") << QList<TPercentAt>{{0, 0, ""},
                                                              {2000, 10, ""},
                                                              {5000, 20, "40 seconds remaining"},
                                                              {7000, 30, "40 seconds remaining"},
                                                              {10000, 40, "15 seconds remaining"}};
    // At exactly 3000 there is no estimate and the reference stays at 0 ms. One millisecond later,
    // 20 percent in 3.001 seconds leaves 70 percent, about 10.5 seconds, shown as 11.
    QTest::newRow("three seconds are not enough")
        << QList<TPercentAt>{{0, 10, ""}, {3000, 20, ""}, {3001, 30, "11 seconds remaining"}};
    // The call at 5000 brings no progress, so it neither estimates nor moves the reference. At
    // 8000, 10 percent took 8 seconds; the 80 left need 64, shown as one minute.
    QTest::newRow("a standing interval grows until the percentage moves")
        << QList<TPercentAt>{{0, 10, ""}, {5000, 10, ""}, {8000, 20, "1 minutes remaining"}};
    QTest::newRow("reaching 100 with progress")
        << QList<TPercentAt>{{0, 50, ""}, {4000, 100, "0 seconds remaining"}};
    // One percent took 4.5 seconds and one is left. The half goes to the even neighbour, 4 here
    // and 6 for 5.5 in the next row.
    QTest::newRow("a half rounds down to even")
        << QList<TPercentAt>{{0, 98, ""}, {4500, 99, "4 seconds remaining"}};
    QTest::newRow("a half rounds up to even")
        << QList<TPercentAt>{{0, 98, ""}, {5500, 99, "6 seconds remaining"}};
  }
  void EstimateUsesTheRateOfTheLastInterval() {
    QFETCH(QList<TPercentAt>, steps);
    const qint64 start = Now_;
    for (const TPercentAt& step : steps) {
      Now_ = start + step.ms;
      Window_->SetPercent(step.percent);
      QCOMPARE(Window_->lblTime()->text(), step.timeText);
    }
    // Asks isHidden because the window itself is not shown in this test, so isVisible would be
    // false in either case.
    QVERIFY(!Window_->lblTime()->isHidden());
  }

  // Minutes start at 60 seconds and hours at 10800, and both are cut: 119 seconds is one minute,
  // 10799 is 179 minutes. The unit stays plural, even for 1.
  void EstimateTextByRange_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("59") << qint64(59) << "59 seconds remaining";
    QTest::newRow("60") << qint64(60) << "1 minutes remaining";
    QTest::newRow("119") << qint64(119) << "1 minutes remaining";
    QTest::newRow("10799") << qint64(10799) << "179 minutes remaining";
    QTest::newRow("10800") << qint64(10800) << "3 hours remaining";
    QTest::newRow("a day") << qint64(86400) << "24 hours remaining";
  }
  void EstimateTextByRange() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    // From 98 to 99 percent in S seconds leaves 1 percent: S seconds more.
    Window_->SetPercent(98);
    Now_ += seconds * 1000;
    Window_->SetPercent(99);
    QCOMPARE(Window_->lblTime()->text(), text);
  }

  // Negative progress, or a negative remainder beyond 100, gives no usable time. The label then
  // disappears, while the bar goes on following the percentage.
  void UntrustworthyEstimateHidesTheTimeForGood_data() {
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::newRow("going backwards") << 50.0 << 40.0;
    QTest::newRow("beyond 100 and growing") << 105.0 << 110.0;
  }
  void UntrustworthyEstimateHidesTheTimeForGood() {
    QFETCH(double, first);
    QFETCH(double, second);
    Window_->show();
    Window_->SetPercent(first);
    Now_ += 4000;
    Window_->SetPercent(second);
    QVERIFY(Window_->lblTime()->isHidden());
    // The bar stops at its maximum: 110 percent shows as 100.
    QCOMPARE(Window_->ProgressBar()->value(), qMin(int(second), 100));

    // Good progress later brings neither the label nor an estimate back.
    Window_->SetPercent(10);
    Now_ += 5000;
    Window_->SetPercent(20);
    QVERIFY(Window_->lblTime()->isHidden());
    QCOMPARE(Window_->lblTime()->text(), QString());
    QCOMPARE(Window_->ProgressBar()->value(), 20);
    // Showing the window again starts a fresh estimate but does not lift this ban, even though 30
    // to 40 percent in five seconds would do for one.
    Window_->hide();
    Window_->show();
    Window_->SetPercent(30);
    Now_ += 5000;
    Window_->SetPercent(40);
    QVERIFY(Window_->lblTime()->isHidden());
  }

  void ShowingStartsAFreshEstimate() {
    Window_->show();
    Window_->SetPercent(10);
    Now_ += 4000;
    Window_->hide();
    Window_->show();
    // The reference was dropped: this call starts a new interval instead of estimating.
    Window_->SetPercent(20);
    QCOMPARE(Window_->lblTime()->text(), QString());
    Now_ += 4000;
    Window_->SetPercent(30);
    QCOMPARE(Window_->lblTime()->text(), QStringLiteral("28 seconds remaining"));
  }

  // Cancel is answered at once, though the work stops only at its next poll: the button
  // turns grey and the text line says so, whatever the work writes there meanwhile.
  void CancelButtonSetsTheFlagAndKeepsTheWindow() {
    Window_->show();
    Window_->SetText(QStringLiteral("a.jpg"));
    QVERIFY(!Window_->Cancelled());
    QTest::mouseClick(Window_->btnCancel(), Qt::LeftButton);
    QVERIFY(Window_->isVisible());
    QVERIFY(!Window_->btnCancel()->isEnabled());
    QCOMPARE(Window_->lblText()->text(), QStringLiteral("Cancelling..."));
    Window_->SetText(QStringLiteral("b.jpg"));
    QCOMPARE(Window_->lblText()->text(), QStringLiteral("Cancelling..."));
    QVERIFY(Window_->Cancelled());
    // Asked twice because polling must not clear the flag: work that polls in several places has
    // to get the same answer in each.
    QVERIFY(Window_->Cancelled());
    // A new showing is a new start.
    Window_->hide();
    Window_->show();
    QVERIFY(!Window_->Cancelled());
    QVERIFY(Window_->btnCancel()->isEnabled());
    Window_->SetText(QStringLiteral("c.jpg"));
    QCOMPARE(Window_->lblText()->text(), QStringLiteral("c.jpg"));
  }

  void EscapeAndEnterDoNothing() {
    Window_->show();
    // Return and the keypad's Enter are different keys to Qt, so both are tried.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(Window_.data(), key);
    }
    QVERIFY(Window_->isVisible());
    QVERIFY(!Window_->Cancelled());
  }

  void CloseRequestCancelsAndGivesTheWindowsBack() {
    Window_->show();
    QVERIFY(!Main_->isEnabled());
    // Closing hides the window without deleting it, so the work can still poll Cancelled
    // afterwards. The main window is enabled again at once, not when the work ends.
    QVERIFY(Window_->close());
    QVERIFY(!Window_->isVisible());
    QVERIFY(Main_->isEnabled());
    QVERIFY(Window_->Cancelled());
  }

  void CloseRequestSeenInCancelledPoll() {
    Window_->show();
    // Posted and not sent, so it waits in the queue, which takes ownership of it. Cancelled has to
    // process waiting events before it answers, or busy work would never learn of a close or a
    // click.
    QCoreApplication::postEvent(Window_.data(), new QCloseEvent);
    QVERIFY(Window_->Cancelled());
    QVERIFY(!Window_->isVisible());
    QVERIFY(Main_->isEnabled());
  }

  // Covers three kinds of other windows: visible ones are disabled and given back, a hidden one is
  // left alone, and one that was disabled before must still be disabled afterwards. The window
  // therefore has to remember which ones it disabled itself.
  void ShowingDisablesTheOtherVisibleWindows() {
    QWidget other;
    other.show();
    QWidget hidden;
    QWidget alreadyDisabled;
    alreadyDisabled.setEnabled(false);
    alreadyDisabled.show();
    QPushButton mainButton(QStringLiteral("Publish"), Main_.get());
    mainButton.show();
    QSignalSpy clicks(&mainButton, &QPushButton::clicked);

    Window_->show();
    QVERIFY(!Main_->isEnabled());
    QVERIFY(!other.isEnabled());
    QVERIFY(hidden.isEnabled());
    // Worth checking because Main_ is the parent, and Qt passes disabling on to children. The
    // progress window and its Cancel button must stay usable all the same.
    QVERIFY(Window_->isEnabled());
    QVERIFY(Window_->btnCancel()->isEnabled());
    QTest::mouseClick(&mainButton, Qt::LeftButton);
    QCOMPARE(clicks.count(), 0);

    Window_->hide();
    QVERIFY(Main_->isEnabled());
    QVERIFY(other.isEnabled());
    QVERIFY(!alreadyDisabled.isEnabled());
    QTest::mouseClick(&mainButton, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
  }

  void FreeingWhileShownGivesTheWindowsBack() {
    auto other = std::make_unique<QWidget>();
    other->show();
    auto gone = std::make_unique<QWidget>();
    gone->show();
    Window_->show();
    QVERIFY(!Main_->isEnabled());
    // A window that was disabled may be destroyed before it is given back, and it must then be
    // skipped.
    gone.reset();
    // Deleted without being hidden first; the destructor has to enable the other windows too.
    delete Window_.data();
    QVERIFY(Main_->isEnabled());
    QVERIFY(other->isEnabled());
  }

  void AdapterDrivesTheWindowAndFreesIt() {
    QPointer<TfrmProgress> window;
    {
      TProgressAdapter progress(Main_.get());
      window = progress.Window();
      QVERIFY(window);
      QCOMPARE(window->parentWidget(), Main_.get());
      progress.SetCaption(QStringLiteral("Publishing"));
      progress.SetText(QStringLiteral("Making thumbnails and photos"));
      progress.Show();
      QVERIFY(window->isVisible());
      // Centred over the main window, give or take two pixels for rounding. Main_ lies away from
      // the middle of the screen, so centring there would not pass.
      QVERIFY((window->geometry().center() - Main_->geometry().center()).manhattanLength() <= 2);
      QCOMPARE(window->windowTitle(), QStringLiteral("Publishing"));
      QCOMPARE(window->lblText()->text(), QStringLiteral("Making thumbnails and photos"));
      QVERIFY(!Main_->isEnabled());
      progress.SetPercent(42);
      QCOMPARE(window->ProgressBar()->value(), 42);
      QVERIFY(!progress.Cancelled());
      QTest::mouseClick(window->btnCancel(), Qt::LeftButton);
      QVERIFY(progress.Cancelled());
    }
    // Leaving the block destroyed the adapter, which frees its window even while shown and so
    // enables Main_ again.
    QVERIFY(!window);
    QVERIFY(Main_->isEnabled());
  }

  // The owner deletes the window as its child while the adapter lives on. Calls must then do
  // nothing, and Cancelled answers true, so the work ends instead of running on without a window.
  void AdapterWhoseWindowIsGoneStopsTheWork() {
    auto owner = std::make_unique<QWidget>();
    TProgressAdapter progress(owner.get());
    progress.Show();
    owner.reset();
    QVERIFY(!progress.Window());
    progress.SetPercent(50);
    QVERIFY(progress.Cancelled());
  }

  void Screenshot() {
    Window_->setWindowTitle(QStringLiteral("Publishing gallery"));
    Window_->lblText()->setText(QStringLiteral("Making thumbnails, photos and pages..."));
    Window_->show();
    Window_->SetPercent(10);
    Now_ += 25000;
    Window_->SetPercent(20);
    // 10 percent took 25 seconds, so the 80 left need 200 seconds, cut to three minutes.
    QCOMPARE(Window_->lblTime()->text(), QStringLiteral("3 minutes remaining"));
    QVERIFY(test::SaveScreenshot(*Window_, QStringLiteral("progress-window")));
  }

 private:
  std::unique_ptr<QWidget> Main_;
  QPointer<TfrmProgress> Window_;
  qint64 Now_ = 0;
};

}  // namespace larkspan

QTEST_MAIN(larkspan::ProgressGuiTest)
#include "ProgressGuiTest.moc"
