/*
 * Tests a folder chooser whose Execute blocks in a modal loop until the user answers. ExecuteWith
 * starts a timer before that call; the timer runs the test's script inside the loop, and the
 * script's result decides between OK and Cancel. The browser window exists just during Execute, so
 * scripts copy what they see into local variables, which are compared once it has returned. init
 * builds a small folder tree, a parent window and a dialog for each test or data row.
 */
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "GuiTestHelpers.h"
#include "support/Error.h"
#include "widgets/PathDialog.h"

namespace larkspan {

namespace {

// Runs Script on the open browser once it is the window the user works in (not hidden by a
// message box), then presses OK when Script returns true, Cancel otherwise.
bool ExecuteWith(TPathDialog& Dialog, std::function<bool(TfrmPathDialog&)> Script) {
  // Has no parent and deletes itself from its own handler. deleteLater is needed there, as a plain
  // delete would destroy the timer while its signal is still being delivered.
  auto* timer = new QTimer;
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, ticks, &Dialog, Script] {
    TfrmPathDialog* window = Dialog.Window();
    // While a message box is open, the box is the active modal widget and the browser is not
    // ready. A box raised as the browser opens is thus answered before the script starts.
    const bool ready = window && window->isVisible() && QApplication::activeModalWidget() == window;
    // Counts just the ticks that find no usable window. At 5 ms each, it gives up after 1000 of
    // them, about five seconds.
    if (!ready && ++*ticks < 1000) return;
    // Must come before the script, which may run an event loop of its own, by waiting or through a
    // message box. A timer still running would then start the script a second time.
    timer->stop();
    timer->deleteLater();
    if (!ready) {
      if (window) window->reject();  // never leave a test hanging
      return;
    }
    const bool ok = Script(*window);
    // The window is looked up again because the script may have closed it.
    if (Dialog.Window()) (ok ? window->btnOk() : window->btnCancel())->click();
  });
  timer->start(5);
  return Dialog.Execute();
}

// Gives an empty string when nothing is selected, which the tests use to tell "no selection" from
// a folder.
QString CurrentFolder(const TfrmPathDialog& Window) {
  const QModelIndex current = Window.tvwFolders()->currentIndex();
  return current.isValid() ? Window.Model()->filePath(current) : QString();
}

// The model lists and sorts in the background; a picture should show the settled tree.
bool IsSorted(const QFileSystemModel& Model, const QModelIndex& Folder) {
  // Compares neighbours without regard to case, and equal names pass. A folder with no rows or one
  // row counts as sorted, so a caller waiting for a listing must ask for a row count too.
  for (int row = 1; row < Model.rowCount(Folder); ++row) {
    const QString previous = Model.fileName(Model.index(row - 1, 0, Folder));
    if (previous.compare(Model.fileName(Model.index(row, 0, Folder)), Qt::CaseInsensitive) > 0) {
      return false;
    }
  }
  return true;
}

// Restores the process's current directory when a test changed it.
class TCurrentDirGuard {
 public:
  // The destructor puts the folder back even when a failed QVERIFY or QCOMPARE leaves the test
  // early.
  TCurrentDirGuard() : Saved_(QDir::currentPath()) {}
  ~TCurrentDirGuard() { QDir::setCurrent(Saved_); }

 private:
  QString Saved_;
};

}  // namespace

class PathDialogGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    Temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(Temp_->isValid());
    // mkpath also makes missing parents, so "a/deep" gives both a and the folder inside it.
    for (const char* folder : {"a/deep", "b", "c"}) {
      QVERIFY(QDir(Temp_->path()).mkpath(QString::fromLatin1(folder)));
    }
    Main_ = std::make_unique<QWidget>();
    Main_->resize(500, 400);
    Main_->show();
    Dialog_ = std::make_unique<TPathDialog>(Main_.get());
  }
  // The dialog goes first because it was built on Main_, and the folders it browsed are deleted
  // from disk last.
  void cleanup() {
    Dialog_.reset();
    Main_.reset();
    Temp_.reset();
  }

  // Nothing set: the browser shows the whole tree from "/" on the current folder, with no
  // title and no status line, and exists only while Execute runs.
  void ANewDialogOpensAPlainBrowserOnTheCurrentFolder() {
    const TCurrentDirGuard guard;
    QVERIFY(QDir::setCurrent(Temp_->filePath(QStringLiteral("b"))));
    TPathDialog dialog;
    QVERIFY(!dialog.Window());
    // The preset "unset" differs from the expected empty text, so a script that never ran cannot
    // pass as a right answer.
    QString treeRoot, selected, title = QStringLiteral("unset"), status = QStringLiteral("unset");
    bool statusShown = true;
    QVERIFY(!ExecuteWith(dialog, [&](TfrmPathDialog& Window) {
      treeRoot = Window.Model()->filePath(Window.tvwFolders()->rootIndex());
      selected = CurrentFolder(Window);
      title = Window.lblTitle()->text();
      status = Window.lblStatus()->text();
      statusShown = Window.lblStatus()->isVisible();
      return false;
    }));
    QCOMPARE(treeRoot, QStringLiteral("/"));
    // Compared with currentPath and not with the path under Temp_: the system reports the current
    // folder with symbolic links resolved, so the two may be spelled differently.
    QCOMPARE(selected, QDir::currentPath());
    QCOMPARE(title, QString());
    QCOMPARE(status, QString());
    QVERIFY(!statusShown);
    QVERIFY(!dialog.Window());
    // No folder was written and Cancel was pressed, yet Directory has a value: opening the browser
    // writes the folder it selects.
    QCOMPARE(dialog.Directory(), QDir::currentPath());
  }

  // The folder written is the one the browser opens on. One final slash is dropped when it is
  // written, and again as the browser opens, which writes it once more.
  void BrowserOpensOnTheFolderWritten_data() {
    QTest::addColumn<QString>("written");   // under the temporary folder, "." for itself
    QTest::addColumn<QString>("selected");  // the same
    QTest::addColumn<QString>("stored");    // the same
    QTest::newRow("final slash dropped") << "a/deep/"
                                         << "a/deep"
                                         << "a/deep";
    QTest::newRow("no final slash") << "a/deep"
                                    << "a/deep"
                                    << "a/deep";
    // Writing turns "a/deep//" into "a/deep/", and the write made on opening turns that into
    // "a/deep".
    QTest::newRow("two final slashes: one as written, one as it opens") << "a/deep//"
                                                                        << "a/deep"
                                                                        << "a/deep";
  }
  void BrowserOpensOnTheFolderWritten() {
    QFETCH(QString, written);
    QFETCH(QString, selected);
    QFETCH(QString, stored);
    Dialog_->SetDirectory(Temp_->path() + u'/' + written);
    QString opened;
    QVERIFY(!ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      opened = CurrentFolder(Window);
      return false;
    }));
    QCOMPARE(opened, Temp_->path() + u'/' + selected);
    QCOMPARE(Dialog_->Directory(), Temp_->path() + u'/' + stored);
  }

  // Folders the browser cannot select stay as written, the root whole.
  void CancelKeepsAFolderThatCannotBeSelected_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("stored");
    // Dropping the final slash here would leave no path at all, so the root is exempt. It cannot
    // be selected because it is the top of the tree and not an item in it.
    QTest::newRow("the root") << "/"
                              << "/";
    // With no selection there is no second write on opening, so what is stored is the written text
    // less one slash. It is not made absolute.
    QTest::newRow("a relative folder") << "gallery/"
                                       << "gallery";
    QTest::newRow("a missing folder") << "/no/such/folder/"
                                      << "/no/such/folder";
  }
  void CancelKeepsAFolderThatCannotBeSelected() {
    QFETCH(QString, written);
    QFETCH(QString, stored);
    Dialog_->SetDirectory(written);
    QVERIFY(!ExecuteWith(*Dialog_, [&](TfrmPathDialog&) { return false; }));
    QCOMPARE(Dialog_->Directory(), stored);
  }

  void StatusWrittenBeforeOpeningIsShown() {
    Dialog_->SetShowStatus(true);
    Dialog_->SetStatusText(QStringLiteral("Choose wisely"));
    // Opening selects this folder, which must not replace the status text, as no OnSelect handler
    // is set to do so.
    Dialog_->SetDirectory(Temp_->path());
    QString status;
    bool shown = false;
    QVERIFY(!ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      status = Window.lblStatus()->text();
      shown = Window.lblStatus()->isVisible();
      return false;
    }));
    QCOMPARE(status, QStringLiteral("Choose wisely"));
    QVERIFY(shown);
    QCOMPARE(Dialog_->StatusText(), QStringLiteral("Choose wisely"));
  }

  void OpensOnDirectoryAndCancelChangesNothing() {
    const QString deep = Temp_->filePath(QStringLiteral("a/deep"));
    Dialog_->SetDirectory(deep + u'/');
    Dialog_->SetTitle(QStringLiteral("Choose the destination folder:"));
    QString selected, title;
    // Each flag starts as the opposite of what is expected, so each check fails unless the script
    // has set it.
    bool titleShown = false, statusShown = true, modal = false, centred = false;
    const bool result = ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      selected = CurrentFolder(Window);
      title = Window.lblTitle()->text();
      titleShown = Window.lblTitle()->isVisible();
      statusShown = Window.lblStatus()->isVisible();
      modal = Window.isModal();
      // The parent is what ties the browser to the main window.
      centred = Window.parentWidget() == Main_.get();
      return false;
    });
    QVERIFY(!result);
    QCOMPARE(selected, deep);
    QCOMPARE(title, QStringLiteral("Choose the destination folder:"));
    QVERIFY(titleShown);
    QVERIFY(!statusShown);
    QVERIFY(modal);
    QVERIFY(centred);
    QCOMPARE(Dialog_->Directory(), deep);
    QVERIFY(!Dialog_->Window());
  }

  // Like the test of a new dialog, but with a parent window: when no folder is written, the
  // browser opens on the process's current one.
  void EmptyDirectoryOpensOnTheCurrentDirectory() {
    const TCurrentDirGuard guard;
    const QString b = Temp_->filePath(QStringLiteral("b"));
    QVERIFY(QDir::setCurrent(b));
    QString selected;
    QVERIFY(!ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      selected = CurrentFolder(Window);
      return false;
    }));
    QCOMPARE(selected, QDir::currentPath());
    QCOMPARE(Dialog_->Directory(), QDir::currentPath());
  }

  void OkReturnsTheSelectedFolder() {
    const QString a = Temp_->filePath(QStringLiteral("a"));
    const QString c = Temp_->filePath(QStringLiteral("c"));
    Dialog_->SetDirectory(a);
    QStringList selections;
    // Reports arrive for the selection made on opening as well as for the user's own, hence a,
    // then c. Pressing OK adds no third one. The check of Sender shows that the handler is given
    // the dialog itself.
    Dialog_->SetOnSelect([&](TPathDialog& Sender, const QString& Path) {
      if (&Sender == Dialog_.get()) selections << Path;
    });
    const bool result = ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      Window.tvwFolders()->setCurrentIndex(Window.Model()->index(c));
      return true;
    });
    QVERIFY(result);
    QCOMPARE(Dialog_->Directory(), c);
    QCOMPARE(selections, QStringList({a, c}));
  }

  // The expected home folder is asked of QDir, so the row holds for whichever account runs the
  // test.
  void RootItemChoosesTheTopOfTheTree_data() {
    QTest::addColumn<int>("root");
    QTest::addColumn<QString>("top");
    QTest::newRow("my computer") << int(riMyComputer) << "/";
    QTest::newRow("desktop") << int(riDesktop) << QDir::homePath();
  }
  void RootItemChoosesTheTopOfTheTree() {
    QFETCH(int, root);
    QFETCH(QString, top);
    Dialog_->SetRootItem(TRootItem(root));
    // Writing the top itself leaves nothing selected, the case in which OK has to fall back on the
    // top.
    Dialog_->SetDirectory(top);
    QString treeRoot, selected = QStringLiteral("unset");
    // The top itself is no item of the tree: OK with nothing selected chooses it.
    QVERIFY(ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      treeRoot = Window.Model()->filePath(Window.tvwFolders()->rootIndex());
      selected = CurrentFolder(Window);
      return true;
    }));
    QCOMPARE(treeRoot, top);
    QCOMPARE(selected, QString());
    QCOMPARE(Dialog_->Directory(), top);
  }

  // Points the home folder at a path that does not exist, so the tree has no top. Execute must
  // then return false at once, without calling OnShow or touching the stored folder.
  void MissingRootShowsNothing() {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", Temp_->filePath(QStringLiteral("missing")).toLocal8Bit());
    Dialog_->SetRootItem(riDesktop);
    Dialog_->SetDirectory(Temp_->path());
    int shows = 0;
    Dialog_->SetOnShow([&](TPathDialog&) { ++shows; });
    // Called directly and not through ExecuteWith, since no window appears for a script to work
    // in.
    const bool result = Dialog_->Execute();
    // Restored before the first check: a failed check returns from the function and would leave
    // the wrong home folder for the tests that follow.
    qputenv("HOME", home);
    QVERIFY(!result);
    QCOMPARE(shows, 0);
    QCOMPARE(Dialog_->Directory(), Temp_->path());
  }

  // With the home folder as top, /proc is not in the tree. Nothing is selected, and Cancel keeps
  // the folder as written.
  void FolderOutsideTheTreeIsNotSelected() {
    Dialog_->SetRootItem(riDesktop);
    Dialog_->SetDirectory(QStringLiteral("/proc"));
    QString selected = QStringLiteral("unset");
    QVERIFY(!ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      selected = CurrentFolder(Window);
      return false;
    }));
    QCOMPARE(selected, QString());
    QCOMPARE(Dialog_->Directory(), QStringLiteral("/proc"));
  }

  // Follows handlers that change the browser while it is calling them. Opening selects the
  // temporary folder, so OnSelect has replaced "Pick a folder" by the time OnShow runs. The script
  // then chooses b, and its handler moves the selection on to a/deep.
  void HandlersSteerTheOpenBrowser() {
    const QString b = Temp_->filePath(QStringLiteral("b"));
    const QString deep = Temp_->filePath(QStringLiteral("a/deep"));
    Dialog_->SetShowStatus(true);
    Dialog_->SetStatusText(QStringLiteral("Pick a folder"));
    Dialog_->SetDirectory(Temp_->path());
    int shows = 0;
    bool openInOnShow = false;
    QString statusAtShow;
    Dialog_->SetOnShow([&](TPathDialog& Sender) {
      ++shows;
      openInOnShow = Sender.Window() && Sender.Window()->isVisible();
      statusAtShow = Sender.Window()->lblStatus()->text();
    });
    // Choosing b sends the user to a/deep instead; every choice shows in the status line.
    Dialog_->SetOnSelect([&](TPathDialog& Sender, const QString& Path) {
      // The status must be written before SetDirectory, which calls this handler again for a/deep
      // before it returns. In the other order the outer call would write last and leave "Selected"
      // with b. The second call ends the chain because its path is not b.
      Sender.SetStatusText(QStringLiteral("Selected ") + Path);
      if (Path == b) Sender.SetDirectory(deep);
    });
    QString status, selected;
    bool statusShown = false;
    QVERIFY(ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      Window.tvwFolders()->setCurrentIndex(Window.Model()->index(b));
      // Read straight after the selection, with no waiting: both handler calls have finished by
      // the time setCurrentIndex returns.
      status = Window.lblStatus()->text();
      statusShown = Window.lblStatus()->isVisible();
      selected = CurrentFolder(Window);
      return true;
    }));
    QCOMPARE(shows, 1);
    QVERIFY(openInOnShow);
    // The first selection, made as the browser opens, has already been reported.
    QCOMPARE(statusAtShow, QStringLiteral("Selected ") + Temp_->path());
    QVERIFY(statusShown);
    QCOMPARE(selected, deep);
    QCOMPARE(status, QStringLiteral("Selected ") + deep);
    QCOMPARE(Dialog_->Directory(), deep);
  }

  void WithoutStatusLineTheTextIsOnlyStored() {
    Dialog_->SetDirectory(Temp_->path());
    QString label = QStringLiteral("unset");
    bool shown = true;
    QVERIFY(!ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      // Written while the browser is open, when a shown status line would take the text at once.
      // With the line off, the label stays empty and just the stored text changes.
      Dialog_->SetStatusText(QStringLiteral("not shown"));
      label = Window.lblStatus()->text();
      shown = Window.lblStatus()->isVisible();
      return false;
    }));
    QCOMPARE(label, QString());
    QVERIFY(!shown);
    QCOMPARE(Dialog_->StatusText(), QStringLiteral("not shown"));
  }

  void HandlerErrorIsShownAndTheBrowserStaysOpen_data() {
    QTest::addColumn<bool>("inOnShow");
    QTest::addColumn<int>("kind");  // 0 larkspan::Error, 1 std::exception, 2 anything else
    QTest::addColumn<QString>("message");
    QTest::newRow("OnShow, our error") << true << 0 << "Cannot open file /x";
    QTest::newRow("OnShow, standard exception") << true << 1 << "bad thing";
    // A thrown int carries no message, so the box falls back on a fixed text, and `message` serves
    // here as the expected text alone.
    QTest::newRow("OnShow, anything else") << true << 2 << "Unexpected error";
    QTest::newRow("OnSelect, our error") << false << 0 << "Folder refused";
    QTest::newRow("OnSelect, standard exception") << false << 1 << "bad thing";
    QTest::newRow("OnSelect, anything else") << false << 2 << "Unexpected error";
  }
  void HandlerErrorIsShownAndTheBrowserStaysOpen() {
    QFETCH(bool, inOnShow);
    QFETCH(int, kind);
    QFETCH(QString, message);
    const QString c = Temp_->filePath(QStringLiteral("c"));
    // Captures by value, so the handlers that copy this lambda hold their own kind and message.
    const auto raise = [kind, message] {
      if (kind == 0) throw Error(message);
      if (kind == 1) throw std::runtime_error(message.toStdString());
      throw 42;
    };
    if (inOnShow) {
      Dialog_->SetOnShow([&](TPathDialog&) { raise(); });
    } else {
      Dialog_->SetOnSelect([&](TPathDialog&, const QString& Path) {
        // Opening the browser also calls OnSelect, for the temporary folder. Raising just for c
        // keeps that first call quiet, so one box is expected and not two.
        if (Path == c) raise();
      });
    }
    Dialog_->SetDirectory(Temp_->path());
    QString boxTitle, boxText;
    int boxes = 0;
    // Set up before Execute because the box blocks in a loop of its own: the click that closes it
    // has to be arranged beforehand.
    test::WhenMessageBoxShown([&](QMessageBox& Box) {
      ++boxes;
      boxTitle = Box.windowTitle();
      boxText = Box.text();
      Box.buttons().front()->click();
    });
    bool openAfterError = false, boxOpenAfterError = true;
    QVERIFY(ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      // In the OnSelect rows the box opens and closes inside this call. In the OnShow rows it has
      // already been answered before the script started.
      Window.tvwFolders()->setCurrentIndex(Window.Model()->index(c));
      openAfterError = Window.isVisible();
      // Proves that the browser is the active modal window again, not just visible behind a box.
      boxOpenAfterError = QApplication::activeModalWidget() != &Window;
      return true;
    }));
    QVERIFY(openAfterError);
    QVERIFY(!boxOpenAfterError);
    // The error does not undo the selection: c stays chosen and OK returns it.
    QCOMPARE(Dialog_->Directory(), c);
    // Even an exception that says nothing is reported: none is dropped unseen.
    QCOMPARE(boxes, 1);
    QCOMPARE(boxTitle, QStringLiteral("Larkspan Publisher"));
    QCOMPARE(boxText, message);
  }

  void Screenshot() {
    Dialog_->SetTitle(QStringLiteral("Choose the folder the gallery is written to:"));
    Dialog_->SetShowStatus(true);
    Dialog_->SetStatusText(QStringLiteral("/usr/share"));
    Dialog_->SetDirectory(QStringLiteral("/usr/share"));
    bool saved = false, listed = false;
    QString status;
    QVERIFY(!ExecuteWith(*Dialog_, [&](TfrmPathDialog& Window) {
      // Let the file system model list the folders around the selection first.
      const QModelIndex usr = Window.Model()->index(QStringLiteral("/usr"));
      // qWaitFor keeps handling events, which lets the model's background results arrive, and
      // returns false when the time is up. More than three rows are asked for because an empty or
      // barely filled folder would count as sorted.
      listed = QTest::qWaitFor(
          [&] { return Window.Model()->rowCount(usr) > 3 && IsSorted(*Window.Model(), usr); },
          test::kHangGuardMs);
      status = Window.lblStatus()->text();
      // Taken inside the script, as the window is gone once Execute returns.
      saved = test::SaveScreenshot(Window, QStringLiteral("path-dialog"));
      return false;
    }));
    QVERIFY(listed);
    QVERIFY(saved);
    QCOMPARE(status, QStringLiteral("/usr/share"));
  }

 private:
  // Members are destroyed in reverse order, the same order cleanup uses: dialog, parent window,
  // folders.
  std::unique_ptr<QTemporaryDir> Temp_;
  std::unique_ptr<QWidget> Main_;
  std::unique_ptr<TPathDialog> Dialog_;
};

}  // namespace larkspan

QTEST_MAIN(larkspan::PathDialogGuiTest)
#include "PathDialogGuiTest.moc"
