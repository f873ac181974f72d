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

// Each test saves its pictures and checks what they show. The dialogs run modally: the code
// that takes their pictures only records what it saw and always closes them, and the checks
// come once the dialog is closed, so a failure never leaves one open.
class ScreenshotGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    Env().SetUpTestCase();
    // LARKSPAN_SCREENSHOT_THEME=dark: the pictures in a dark theme (Fusion, dark palette).
    if (qEnvironmentVariable("LARKSPAN_SCREENSHOT_THEME") == "dark") {
      QApplication::setStyle("Fusion");
      QPalette dark;
      dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
      dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
      dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
      dark.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2c));
      dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
      dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
      dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
      dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
      dark.setColor(QPalette::HighlightedText, Qt::white);
      dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
      dark.setColor(QPalette::Mid, QColor(0x5a, 0x5a, 0x5a));
      dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
      dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
      dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
      QApplication::setPalette(dark);
    }
  }

  void mainWindowPages() {
    const TProgramFolder folder({"Blue.css", "Classic.css"});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    Env().NextPictures = QStringList();
    for (const QString& name : QDir(FixturePath("photos")).entryList({"*.jpg"}, QDir::Files))
      Env().NextPictures->append(FixturePath("photos/" + name));
    ui->sbnAddPhotos->click();
    ui->lvwPhotos->SelectRow(2);
    QTRY_VERIFY_WITH_TIMEOUT(!window->PreviewRect().isEmpty(), kHangGuardMs);
    QVERIFY(Save(window->grab(), "main-photos.png"));
    // The preview box shows the preview, pixel for pixel.
    const QImage box = ui->pbxPreview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = box.devicePixelRatio();  // QT_SCALE_FACTOR=2: at device pixels
    QImage shown =
        box.copy(QRect(window->PreviewRect().topLeft() * ratio, window->Preview()->size()));
    shown.setDevicePixelRatio(ratio);
    QCOMPARE(shown, window->Preview()->convertToFormat(QImage::Format_RGB32));

    // A photo that cannot be read: an empty box that says so.
    ui->lvwPhotos->addItem(FixturePath("jpeg-variants/not-a-jpeg.jpg"));
    ui->lvwPhotos->SelectRow(ui->lvwPhotos->count() - 1);
    QTRY_COMPARE_WITH_TIMEOUT(Env().Errors.size(), 1, kHangGuardMs);
    Env().Errors.clear();
    QCOMPARE(window->PreviewNote(), QString("cannot be read"));
    QVERIFY(Save(window->grab(), "main-preview-unreadable.png"));

    ui->PageControl->setCurrentIndex(1);
    ui->cbxStripLocation->click();  // before Resize, which disables it
    ui->cbxResizePhotos->click();
    ui->cbxDestFolder->setEditText("/home/user/gallery");
    const QPixmap resizeOn = window->grab();
    QVERIFY(Save(resizeOn, "main-settings.png"));
    ui->cbxResizePhotos->click();
    const QPixmap resizeOff = window->grab();
    QVERIFY(Save(resizeOff, "main-settings-resize-off.png"));
    // The photo size controls follow the Resize box.
    QVERIFY(resizeOn.toImage() != resizeOff.toImage());
    QVERIFY(Env().Errors.isEmpty());
  }

  // Photos dragged in from a file manager, over the list and not yet dropped: the list shows
  // where they would go.
  void dropInProgress() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    ui->lvwPhotos->addItems({FixturePath("photos/Aqua.jpg"), FixturePath("photos/Garden.jpg")});
    const QImage before = window->grab().toImage();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(FixturePath("photos/Blinds.jpg"))});
    QDragEnterEvent enter(QPoint(60, 80), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(ui->lvwPhotos->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(ui->lvwPhotos->FilesOver());
    const QPixmap during = window->grab();
    QVERIFY(Save(during, "main-drop-in-progress.png"));
    QVERIFY(during.toImage() != before);
    QDragLeaveEvent leave;
    QApplication::sendEvent(ui->lvwPhotos->viewport(), &leave);
    QVERIFY(!ui->lvwPhotos->FilesOver());
  }

  // The Add dialog with a photo highlighted in its picture pane.
  void addDialog() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    bool found = false;
    bool exposed = false;
    bool saved = false;
    bool loaded = false;
    QString sizeText;
    QSize picture;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;  // nothing to close: the dialog never came
      found = true;
      exposed = QTest::qWaitForWindowExposed(dialog);
      dialog->selectFile("Elephants_5640x3172.jpg");
      if (auto* pane = dialog->findChild<TPicturePane*>()) {
        pane->ShowFile(dialog->directory().filePath("Elephants_5640x3172.jpg"));
        loaded = QTest::qWaitFor([&] { return !pane->Pending(); }, kHangGuardMs);
        sizeText = pane->SizeText()->text();
        picture = pane->Picture()->pixmap().deviceIndependentSize().toSize();
        QTest::qWait(200);  // the folder's listing fills in, for the picture only
        saved = Save(dialog->grab(), "add-dialog.png");
      }
      dialog->reject();
    });
    ExecuteOpenPictureDialog(window.get(), QDir::cleanPath(FixturePath("photos")), PictureFilter());
    QVERIFY(found);
    QVERIFY(exposed);
    QVERIFY(loaded);
    QCOMPARE(sizeText, QString("5640 x 3172"));
    QVERIFY2(picture.width() <= TPicturePane::kBoxWidth && picture.width() >= 150 &&
                 qAbs(picture.height() * 5640 - picture.width() * 3172) <= 5640,
             qPrintable(QString("%1 x %2").arg(picture.width()).arg(picture.height())));
    QVERIFY(saved);
  }

  void aboutBox() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    bool found = false;
    bool exposed = false;
    bool saved = false;
    QTimer::singleShot(0, [&] {
      auto* about = qobject_cast<TfrmAbout*>(QApplication::activeModalWidget());
      if (!about) return;
      found = true;
      exposed = QTest::qWaitForWindowExposed(about);
      saved = Save(about->grab(), "about.png");
      about->accept();
    });
    ShowAboutBox(window.get(), Env().Services());
    QVERIFY(found);
    QVERIFY(exposed);
    QVERIFY(saved);
  }

 private:
  static bool Save(const QPixmap& Picture, const QString& Name) {
    const QString path = ScreenshotFolder() + u'/' + Name;
    if (!Picture.save(path)) return false;
    qInfo("screenshot: %s", qPrintable(path));
    return true;
  }
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::ScreenshotGuiTest)
#include "ScreenshotGuiTest.moc"
