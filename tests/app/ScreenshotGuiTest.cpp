// Pictures of the windows for a person to look at: saved as PNG files in build/screenshots.

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include "AppTestHelpers.h"
#include "app/AboutForm.h"
#include "app/FormControls.h"
#include "app/OpenPictureDialog.h"
#include "app/PicturePane.h"

namespace larkspan::test {

class ScreenshotGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Env().SetUpTestCase(); }

  void mainWindowPages() {
    const TProgramFolder folder({"Blue.css", "Classic.css"});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    Env().NextPictures = QStringList();
    for (const QString& name : QDir(FixturePath("photos")).entryList({"*.jpg"}, QDir::Files))
      Env().NextPictures->append(FixturePath("photos/" + name));
    ui->sbnAddPhotos->click();
    ui->lvwPhotos->SelectRow(2);
    QTRY_VERIFY(!window->PreviewRect().isEmpty());
    Save(window->grab(), "main-photos.png");

    ui->PageControl->setCurrentIndex(1);
    ui->cbxResizePhotos->click();
    ui->cbxStripLocation->click();
    ui->cbxDestFolder->setEditText("/home/user/gallery");
    Save(window->grab(), "main-settings.png");
    ui->cbxResizePhotos->click();
    Save(window->grab(), "main-settings-resize-off.png");
    QVERIFY(Env().Errors.isEmpty());
  }

  // Photos dragged in from a file manager, over the list and not yet dropped.
  void dropInProgress() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    ui->lvwPhotos->addItems({FixturePath("photos/Aqua.jpg"), FixturePath("photos/Garden.jpg")});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(FixturePath("photos/Blinds.jpg"))});
    QDragEnterEvent enter(QPoint(60, 80), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(ui->lvwPhotos->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    Save(window->grab(), "main-drop-in-progress.png");
    QDragLeaveEvent leave;
    QApplication::sendEvent(ui->lvwPhotos->viewport(), &leave);
  }

  // The Add dialog with a photo highlighted in its picture pane.
  void addDialog() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      dialog->resize(760, 440);
      dialog->selectFile("Elephants_5640x3172.jpg");
      auto* pane = dialog->findChild<TPicturePane*>();
      QVERIFY(pane);
      pane->ShowFile(dialog->directory().filePath("Elephants_5640x3172.jpg"));
      QTRY_COMPARE(pane->SizeText()->text(), QString("5640 x 3172"));
      QTest::qWait(200);  // the folder's listing fills in
      Save(dialog->grab(), "add-dialog.png");
      dialog->reject();
    });
    ExecuteOpenPictureDialog(window.get(), QDir::cleanPath(FixturePath("photos")),
                             QString::fromLatin1(kPictureFilter));
  }

  void aboutBox() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    QTimer::singleShot(0, [] {
      auto* about = qobject_cast<TfrmAbout*>(QApplication::activeModalWidget());
      QVERIFY(about);
      QVERIFY(QTest::qWaitForWindowExposed(about));
      Save(about->grab(), "about.png");
      about->accept();
    });
    ShowAboutBox(window.get(), Env().Services());
  }

 private:
  static void Save(const QPixmap& Picture, const QString& Name) {
    const QString path = ScreenshotFolder() + u'/' + Name;
    QVERIFY2(Picture.save(path), qPrintable(path));
    qInfo("screenshot: %s", qPrintable(path));
  }
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::ScreenshotGuiTest)
#include "ScreenshotGuiTest.moc"
