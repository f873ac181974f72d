// The window driven end to end: photos added through the dialog, reordered by dragging, a
// destination typed, Publish pressed, the folder question answered; the gallery on disk.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTest>

#include "AppTestHelpers.h"
#include "app/FormControls.h"
#include "publish/GalleryFiles.h"

namespace larkspan::test {

class EndToEndGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Env().SetUpTestCase(); }

  void publishFromTheWindow() {
    // The program folder of the built program, with the project's schemes.
    const auto window = NewWindow(QStringLiteral(LARKSPAN_BIN_DIR) + u'/');
    Ui::TfrmMain* ui = window->Controls();
    const QString scheme = ui->cbxSchemes->currentText();
    QVERIFY(!scheme.isEmpty());

    // Long paths, as a clone deep in the file system gives them.
    const QStringList sorted = DeepFixtureLinks(
        {"photos/Aqua.jpg", "photos/Dune.jpg", "photos/FreshFlower.jpg", "photos/GreenMeadow.jpg"});
    Env().NextPictures = QStringList({sorted[2], sorted[0], sorted[3], sorted[1]});
    ui->sbnAddPhotos->click();
    QCOMPARE(PhotoCaptions(*window), sorted);

    // Drag the first photo onto the third.
    QWidget* viewport = ui->lvwPhotos->viewport();
    const auto centre = [&](int Row) { return RowPoint(*ui->lvwPhotos, Row); };
    MousePress(viewport, centre(0));
    MouseMove(viewport, centre(0) + QPoint(0, 12));
    MouseMove(viewport, centre(2));
    MouseRelease(viewport, centre(2));
    const QStringList order = {sorted[1], sorted[2], sorted[0], sorted[3]};
    QCOMPARE(PhotoCaptions(*window), order);

    QTemporaryDir root;
    const QString dest = root.path() + "/gallery";
    ui->PageControl->setCurrentIndex(1);
    ui->cbxDestFolder->setEditText(dest);
    ui->sbnPublish->click();

    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    QCOMPARE(Env().Messages.size(), 1);
    QCOMPARE(Env().Messages[0].Text,
             QString("The destination folder %1 does not exist. Create?").arg(dest));
    QCOMPARE(Env().Messages[0].Type, mtConfirmation);
    QCOMPARE(Env().Opened, QList<QUrl>({QUrl::fromLocalFile(dest + "/index.html")}));
    QVERIFY(window->isEnabled());  // the progress window gave the window back

    QVERIFY(FileBytes(dest + "/index.html").contains(scheme.toUtf8()));
    QCOMPARE(FileBytes(dest + u'/' + scheme),
             FileBytes(QStringLiteral(LARKSPAN_BIN_DIR) + "/schemes/" + scheme));
    const TPublishOptions run = window->PublishOptions(pmPublish);
    for (int i = 0; i < order.size(); ++i) {
      QVERIFY(QFile::exists(dest + u'/' + PageFileName(i)));
      // Photos are copied unchanged (Resize is off), in the list's order.
      QCOMPARE(FileBytes(dest + "/images/" + PhotoFileName(run, i)), FileBytes(order[i]));
      const QSize thumb = QImageReader(dest + "/thumbs/" + ThumbFileName(i)).size();
      QVERIFY(thumb.isValid());
      QVERIFY(thumb.width() <= 120 && thumb.height() <= 120);
      QVERIFY(thumb.width() == 120 || thumb.height() == 120);
    }
  }
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::EndToEndGuiTest)
#include "EndToEndGuiTest.moc"
