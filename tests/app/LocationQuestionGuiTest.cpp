// Before a run copies photos that tell where they were taken, with location removal off, the
// window asks whether to remove it: after the question about unreadable photos and before the
// one about a missing folder, and not again for a gallery whose copies the user chose to keep.

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "AppTestHelpers.h"
#include "app/FormControls.h"
#include "app/RegLib.h"
#include "imaging/LocationData.h"

namespace larkspan::test {

namespace {

// Compared word for word with what the window asks, so a change to the program's wording has to be
// made here too.
const QString kLocationQuestion = QStringLiteral(
    "%1 of these photos carry the place where they were taken, and their copies would show it "
    "on the web. Remove it from the copies?");
// Serves both as the expected buttons and as the mark by which LocationQuestions() knows this
// question, whatever number its text holds.
const QStringList kLocationButtons = {"&Remove", "&Keep", "Cancel"};

// Two photos that tell where they were taken and one that does not, in a folder of their own.
struct TLocatedPhotos {
  // Root is declared before the three paths because their initializers use it; the body then runs
  // with all of them set.
  TLocatedPhotos() {
    const QByteArray plain = FileBytes(FixturePath("photos/Aqua.jpg"));
    MustWrite(Located1, WithGpsLatitude(plain));
    MustWrite(Located2, WithGpsLatitude(FileBytes(FixturePath("photos/FreshFlower.jpg"))));
    MustWrite(Plain, plain);
  }
  // The plain photo stands in the middle, so in the gallery 1.jpeg comes from Located1 and 2.jpeg
  // from Plain.
  QStringList All() const { return {Located1, Plain, Located2}; }
  QTemporaryDir Root;
  const QString Located1 = Root.path() + "/located1.jpg";
  const QString Plain = Root.path() + "/plain.jpg";
  const QString Located2 = Root.path() + "/located2.jpg";
};

// The location questions among the messages recorded.
int LocationQuestions() {
  int count = 0;
  for (const TAppTestEnv::TMessage& message : Env().Messages)
    if (message.Buttons == kLocationButtons) ++count;
  return count;
}

// Fills the list directly, without the dialog, so a path with no file behind it can be listed too.
// Clearing first keeps repeated calls on one window from piling up photos. The callers read the
// records and the gallery as soon as this returns.
void PublishInto(TfrmMain& Window, const QStringList& Photos, const QString& Dest) {
  Ui::TfrmMain* ui = Window.Controls();
  ui->lvwPhotos->clear();
  ui->lvwPhotos->addItems(Photos);
  ui->cbxDestFolder->setEditText(Dest);
  ui->sbnPublish->click();
}

}  // namespace

class LocationQuestionGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Env().SetUpTestCase(); }
  // Runs before each test and each data row, so a removal setting stored by one row cannot silence
  // the question in the next.
  void init() { Env().StartTest(); }

  void photosMadeHereTellWhereTheyWereTaken() {
    const TLocatedPhotos photos;
    // Checks the test's own material: were the made-up GPS block not recognised, the tests that
    // expect no question would pass for the wrong reason.
    QVERIFY(CarriesLocation(FileBytes(photos.Located1), photos.Located1));
    QVERIFY(!CarriesLocation(FileBytes(photos.Plain), photos.Plain));
  }

  void questionsComeInOrder() {
    const TLocatedPhotos photos;
    const TProgramFolder folder({"a.css"});
    const auto window = NewWindow(folder.Path());
    // Never written, so this path brings up the question about unreadable photos.
    const QString missing = photos.Root.path() + "/gone.jpg";
    const QString dest = photos.Root.path() + "/gallery";
    Env().Choice = "&Keep";

    PublishInto(*window, {photos.Located1, missing, photos.Plain, photos.Located2}, dest);

    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    QCOMPARE(Env().Messages.size(), 3);
    QVERIFY(Env().Messages[0].Text.startsWith("These photos cannot be read:\r\n" + missing));
    // Two of the three photos left carry a location; the plain one is not counted.
    QCOMPARE(Env().Messages[1].Text, kLocationQuestion.arg(2));  // the photos left
    QCOMPARE(Env().Messages[1].Buttons, kLocationButtons);
    QCOMPARE(Env().Messages[2].Text,
             QString("The destination folder %1 does not exist. Create?").arg(dest));
  }

  void answerDecidesTheCopies_data() {
    QTest::addColumn<QString>("choice");
    QTest::newRow("remove") << "&Remove";
    QTest::newRow("keep") << "&Keep";
    QTest::newRow("cancel") << "Cancel";
  }
  void answerDecidesTheCopies() {
    QFETCH(QString, choice);
    const TLocatedPhotos photos;
    const TProgramFolder folder({"a.css"});
    const auto window = NewWindow(folder.Path());
    const QString dest = photos.Root.path() + "/gallery";
    Env().Choice = choice;

    PublishInto(*window, photos.All(), dest);

    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    // All three photos can be read, so the location question is the first message here.
    QCOMPARE(Env().Messages[0].Text, kLocationQuestion.arg(2));
    const bool removed = choice == "&Remove";
    // "&Remove" switches the option on for good: the box is ticked and the setting stored. The
    // other two answers leave both off.
    QCOMPARE(window->Controls()->cbxStripLocation->isChecked(), removed);
    QCOMPARE(ReadRegistrySwitch(kMainKey, SwitchValueName(kStripLocationSetting)), removed);
    // Cancel ends the whole run, so there are no copies for the checks further down to read.
    if (choice == "Cancel") {
      QCOMPARE(Env().Messages.size(), 1);  // not even the folder question
      QVERIFY(!QFileInfo::exists(dest));
      QVERIFY(Env().Opened.isEmpty());
      return;
    }
    // The second message is the folder question, as dest was not made beforehand.
    QCOMPARE(Env().Messages.size(), 2);
    const QByteArray copy = FileBytes(dest + "/images/1.jpeg");
    QCOMPARE(CarriesLocation(copy, photos.Located1), !removed);
    // A kept copy has to match byte for byte; a cleaned one differs from its source, so only the
    // missing location is checked.
    if (!removed) QCOMPARE(copy, FileBytes(photos.Located1));
    // A photo with nothing to remove is copied unchanged under either answer.
    QCOMPARE(FileBytes(dest + "/images/2.jpeg"), FileBytes(photos.Plain));
    QCOMPARE(Env().Opened, QList<QUrl>({QUrl::fromLocalFile(dest + "/index.html")}));
  }

  // "&Keep" holds for the gallery, by any path, until the program starts again.
  void keepHoldsForTheGalleryUntilRestart() {
    const TLocatedPhotos photos;
    const TProgramFolder folder({"a.css"});
    const QString dest = photos.Root.path() + "/gallery";
    const QString other = photos.Root.path() + "/other";
    MustMakeFolder(dest);
    MustMakeFolder(other);
    // A second path to the same gallery, used below to show that the answer goes with the folder
    // and not with its spelling.
    QVERIFY(QFile::link(dest, photos.Root.path() + "/link"));
    Env().Choice = "&Keep";
    {
      // The block destroys the first window before the next is made, as a restart would. Both
      // share one settings store, so the third question shows that "&Keep" is not remembered
      // there.
      const auto window = NewWindow(folder.Path());
      PublishInto(*window, photos.All(), dest);
      QCOMPARE(LocationQuestions(), 1);
      // A trailing slash and the link both lead to dest, so the count stays at 1; a different
      // folder raises it to 2.
      PublishInto(*window, photos.All(), dest + "/");
      PublishInto(*window, photos.All(), photos.Root.path() + "/link");
      QCOMPARE(LocationQuestions(), 1);
      PublishInto(*window, photos.All(), other);
      QCOMPARE(LocationQuestions(), 2);
    }
    const auto restarted = NewWindow(folder.Path());
    PublishInto(*restarted, photos.All(), dest);
    // The records are not cleared between windows, so the count runs on from 2.
    QCOMPARE(LocationQuestions(), 3);
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
  }

  // Nothing is asked when no copy would show where a photo was taken.
  void notAskedWhenNoCopyWouldShowIt_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("resized") << "resize";
    QTest::newRow("removal on") << "remove";
    QTest::newRow("thumbnails only") << "thumbs";
    QTest::newRow("no location") << "plain";
  }
  void notAskedWhenNoCopyWouldShowIt() {
    QFETCH(QString, why);
    const TLocatedPhotos photos;
    const TProgramFolder folder({"a.css"});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    const QString dest = photos.Root.path() + "/gallery";
    // Made beforehand to keep the folder question away, since no message at all is expected.
    MustMakeFolder(dest);
    // A click toggles the box; it switches removal on because init() gave the window an empty
    // store, where it starts off.
    if (why == "remove") ui->cbxStripLocation->click();
    if (why == "resize") ui->cbxResizePhotos->click();
    ui->lvwPhotos->addItems(why == "plain" ? QStringList{photos.Plain} : photos.All());
    ui->cbxDestFolder->setEditText(dest);
    (why == "thumbs" ? ui->sbnRecreateThumbs : ui->sbnPublish)->click();
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    QCOMPARE(Env().Messages.size(), 0);
    // Shows that the run went through to the end, so the silence does not come from a run that
    // never started.
    QCOMPARE(Env().Opened, QList<QUrl>({QUrl::fromLocalFile(dest + "/index.html")}));
  }
};

}  // namespace larkspan::test

// Supplies the QApplication that the windows need, then runs the private slots.
QTEST_MAIN(larkspan::test::LocationQuestionGuiTest)
#include "LocationQuestionGuiTest.moc"
