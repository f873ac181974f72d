// Photos that cannot be read are named in one question before anything is written: "&Yes"
// takes them off the list and publishes the others, Cancel leaves everything as it was.
// Photos published from damaged files are named in one box once the run is over.

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "AppTestHelpers.h"
#include "app/FormControls.h"

namespace larkspan::test {

class UnreadablePhotosGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Env().SetUpTestCase(); }
  void init() { Env().StartTest(); }

  void questionNamesEveryUnreadablePhoto_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(mrYes);
    QTest::newRow("cancel") << int(mrCancel);
  }

  void questionNamesEveryUnreadablePhoto() {
    QFETCH(int, answer);
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    const QString good1 = root.path() + "/a.jpg";
    const QString good2 = root.path() + "/b.jpg";
    MustCopy(FixturePath("photos/Aqua.jpg"), good1);
    MustCopy(FixturePath("photos/FreshFlower.jpg"), good2);
    const QString missing = root.path() + "/gone.jpg";
    const QString text = root.path() + "/notes.jpg";
    MustWrite(text, "Not a picture\n");
    const QStringList listed = {good1, missing, text, good2};
    ui->lvwPhotos->addItems(listed);
    const QString dest = root.path() + "/gallery";
    ui->cbxDestFolder->setEditText(dest);
    Env().Answer = static_cast<TModalResult>(answer);

    ui->sbnPublish->click();

    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    QVERIFY(!Env().Messages.isEmpty());
    QCOMPARE(Env().Messages[0].Text,
             "These photos cannot be read:\r\n" + missing + ": The file does not exist\r\n" + text +
                 ": Not a readable JPEG file\r\n\r\nRemove them from the list and publish the "
                 "others?");
    QCOMPARE(Env().Messages[0].Type, mtConfirmation);
    if (answer == mrCancel) {
      QCOMPARE(Env().Messages.size(), 1);
      QCOMPARE(PhotoCaptions(*window), listed);
      QVERIFY(!QFileInfo::exists(dest));
      QVERIFY(Env().Opened.isEmpty());
      return;
    }
    QCOMPARE(PhotoCaptions(*window), QStringList({good1, good2}));
    QCOMPARE(Env().Messages.size(), 2);
    QCOMPARE(Env().Messages[1].Text,
             QString("The destination folder %1 does not exist. Create?").arg(dest));
    QCOMPARE(FileBytes(dest + "/images/1.jpeg"), FileBytes(good1));
    QCOMPARE(FileBytes(dest + "/images/2.jpeg"), FileBytes(good2));
    QVERIFY(!QFileInfo::exists(dest + "/3.html"));
    QCOMPARE(Env().Opened, QList<QUrl>({QUrl::fromLocalFile(dest + "/index.html")}));
  }

  void damagedPhotosAreNamedInOneBoxAtTheEnd() {
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    const QByteArray whole = FileBytes(FixturePath("photos/Aqua.jpg"));
    const QString good = root.path() + "/good.jpg";
    const QString cut1 = root.path() + "/cut1.jpg";
    const QString cut2 = root.path() + "/cut2.jpg";
    MustWrite(good, whole);
    MustWrite(cut1, whole.left(whole.size() / 2));
    MustWrite(cut2, whole.left(whole.size() / 3));
    ui->lvwPhotos->addItems({cut1, good, cut2});
    const QString dest = root.path() + "/gallery";
    MustMakeFolder(dest);
    ui->cbxDestFolder->setEditText(dest);

    ui->sbnPublish->click();

    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    QCOMPARE(Env().Messages.size(), 1);
    QCOMPARE(Env().Messages[0].Text,
             "These photos are damaged and were published as far as they could be read:\r\n" +
                 cut1 + "\r\n" + cut2);
    QCOMPARE(Env().Messages[0].Type, mtInformation);
    QVERIFY(!window->RunUnderWay());
    QCOMPARE(PhotoCaptions(*window), QStringList({cut1, good, cut2}));
    QVERIFY(QFileInfo::exists(dest + "/images/3.jpeg"));
  }
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::UnreadablePhotosGuiTest)
#include "UnreadablePhotosGuiTest.moc"
