// The preview and the Add dialog's picture pane, on a screen of two device pixels to the
// point (QT_SCALE_FACTOR=2): the newest request starts at once, the loads it replaces are
// stopped or left to end beside it; the box after Clear or Delete of the last photo; the
// pictures made at device pixels; the size of a HEIF or AVIF photo read at once.

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "AppTestHelpers.h"
#include "app/FormControls.h"
#include "app/PicturePane.h"
#include "app/PreviewLoader.h"
#include "imaging/PictureLoader.h"

namespace larkspan::test {

namespace {

constexpr qreal kScale = 2;

QString HeifFixture(const QString& Name) {
  return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/heif/") + Name;
}

}  // namespace

class PreviewGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(qApp->devicePixelRatio(), kScale);
    Env().SetUpTestCase();
  }
  void init() { Env().StartTest(); }

  // Requests faster than the loads: each starts at once. A JPEG decode it replaces is told to
  // stop; a load that cannot be stopped (Qt's and libheif's readers) runs on beside it, one at
  // most: with two of them left, the newest waits for one to end. Only the newest is reported.
  void newestRequestStartsAtOnce_data() {
    QTest::addColumn<QStringList>("photos");  // asked for in this order
    QTest::addColumn<int>("running");         // loads under way right after the last request
    QTest::addColumn<bool>("waits");          // the last one waits
    const QString large = FixturePath("photos/Elephants_5640x3172.jpg");
    const QString jpeg = FixturePath("photos/Aqua.jpg");
    const QString bitmap = FixturePath("bitmaps/rgb24.bmp");
    const QString other = FixturePath("bitmaps/pal8.bmp");
    const QString heif = HeifFixture("plasma.heic");
    QTest::newRow("one") << QStringList{large} << 1 << false;
    QTest::newRow("a JPEG replaced") << QStringList{large, bitmap} << 2 << false;
    QTest::newRow("JPEGs replaced") << QStringList{large, jpeg, large, bitmap} << 4 << false;
    QTest::newRow("one unstoppable beside") << QStringList{heif, jpeg} << 2 << false;
    QTest::newRow("two unstoppable") << QStringList{heif, bitmap, jpeg} << 2 << true;
    QTest::newRow("two unstoppable, JPEGs between")
        << QStringList{bitmap, large, heif, jpeg, other} << 3 << true;
  }
  void newestRequestStartsAtOnce() {
    QFETCH(QStringList, photos);
    QFETCH(int, running);
    QFETCH(bool, waits);
    TPreviewLoader loader;
    QSignalSpy loaded(&loader, &TPreviewLoader::Loaded);
    QSignalSpy failed(&loader, &TPreviewLoader::Failed);
    for (const QString& photo : photos) loader.Request(photo, QSize(150, 189));
    // Ends of loads reach the loader only through the event loop, which has not run yet.
    QCOMPARE(loader.Running(), running);
    QCOMPARE(loader.LatestWaits(), waits);
    QVERIFY(loader.Pending());
    QTRY_VERIFY_WITH_TIMEOUT(!loader.Pending(), kHangGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(loader.Running(), 0, kHangGuardMs);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded[0][0].value<TPreviewPicture>().Path, photos.last());
  }

  // Once the list is empty the box is too: after Clear, and after Delete of the last photo.
  void emptyListEmptiesThePreview_data() {
    QTest::addColumn<bool>("clear");
    QTest::newRow("Clear") << true;
    QTest::newRow("Delete of the last photo") << false;
  }
  void emptyListEmptiesThePreview() {
    QFETCH(bool, clear);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    ui->lvwPhotos->addItem(FixturePath("bitmaps/rgb24.bmp"));
    ui->lvwPhotos->SelectRow(0);
    QTRY_VERIFY_WITH_TIMEOUT(!window->PreviewPending(), kHangGuardMs);
    QVERIFY(!window->Preview()->isNull());
    if (clear)
      ui->sbnClearPhotos->click();
    else
      window->miDelete()->trigger();
    QCOMPARE(ui->lvwPhotos->count(), 0);
    QVERIFY(window->Preview()->isNull());
    QVERIFY(window->PreviewNote().isEmpty());
    const QImage shown = ui->pbxPreview->grab().toImage();
    const QRgb background = ui->pbxPreview->palette().color(QPalette::Window).rgb();
    QCOMPARE(shown.pixel(shown.rect().center()), background);
  }

  // The preview is made at device pixels and drawn at its size in points: sharp, not doubled.
  void previewAtDevicePixels() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    ui->lvwPhotos->addItem(FixturePath("photos/Aqua.jpg"));
    ui->lvwPhotos->SelectRow(0);
    QTRY_VERIFY_WITH_TIMEOUT(!window->PreviewPending(), kHangGuardMs);
    const QImage& preview = *window->Preview();
    QCOMPARE(preview.devicePixelRatio(), kScale);
    QCOMPARE(preview.width(), 300);
    QCOMPARE(window->PreviewRect().width(), 150);
    QCOMPARE(window->PreviewRect().topLeft(), QPoint(0, 0));
    // Painted pixel for pixel: the grab at device pixels shows the picture's own pixels.
    const QImage shown = ui->pbxPreview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.devicePixelRatio(), kScale);
    const QImage expected = preview.convertToFormat(QImage::Format_RGB32);
    for (const QPoint at : {QPoint(101, 51), QPoint(102, 51), QPoint(200, 100)})
      QCOMPARE(shown.pixel(at), expected.pixel(at));
  }

  // The Add dialog's pane: the size of any readable kind from its header at once, while the
  // picture, made at device pixels, is still loading.
  void paneShowsTheSizeAtOnce_data() {
    QTest::addColumn<QString>("photo");
    QTest::newRow("HEIC") << HeifFixture("plasma.heic");
    QTest::newRow("HEIF") << HeifFixture("plasma.heif");
    QTest::newRow("AVIF") << HeifFixture("plasma.avif");
    QTest::newRow("HEIC turned") << HeifFixture("turned.heic");
    QTest::newRow("JPEG") << FixturePath("photos/Aqua.jpg");
  }
  void paneShowsTheSizeAtOnce() {
    QFETCH(QString, photo);
    const QSize upright = LoadWholePicture(photo).Pixels.size();
    TPicturePane pane;
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.ShowFile(photo);
    QVERIFY(pane.Pending());
    QCOMPARE(pane.SizeText()->text(),
             QString("%1 x %2").arg(upright.width()).arg(upright.height()));
    QTRY_VERIFY_WITH_TIMEOUT(!pane.Pending(), kHangGuardMs);
    const QPixmap picture = pane.Picture()->pixmap();
    QCOMPARE(picture.devicePixelRatio(), kScale);
    const QSize inside = picture.deviceIndependentSize().toSize();
    QVERIFY2(
        inside.width() <= TPicturePane::kBoxWidth && inside.height() <= TPicturePane::kBoxHeight,
        qPrintable(QString("%1 x %2").arg(inside.width()).arg(inside.height())));
    QVERIFY(qMax(picture.width(), picture.height()) > TPicturePane::kBoxWidth ||
            qMax(upright.width(), upright.height()) <= TPicturePane::kBoxWidth);
  }
};

}  // namespace larkspan::test

int main(int argc, char* argv[]) {
  // Before the application starts: the scale is read once.
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  larkspan::test::PreviewGuiTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "PreviewGuiTest.moc"
