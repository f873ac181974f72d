// The photo list: adding through the open dialog, deleting, clearing, dragging, and the
// preview of the selected photo or of the photo under a drag.

#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "AppTestHelpers.h"
#include "app/FormControls.h"
#include "app/PathUtils.h"

namespace larkspan::test {

namespace {

// Five small photos; their captions name them "1" to "5" in list order.
QStringList FivePhotos() {
  return DeepFixtureLinks({"bitmaps/rgb24.bmp", "bitmaps/pal8.bmp", "bitmaps/gray8.bmp",
                           "bitmaps/rle8.bmp", "bitmaps/pal4.bmp"});
}

QStringList Order(const QStringList& Paths, const QList<int>& Numbers) {
  QStringList order;
  for (const int n : Numbers) order.append(Paths[n - 1]);
  return order;
}

}  // namespace

class PhotoListGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Env().SetUpTestCase(); }
  void init() {
    Env().StartTest();
    window_ = NewWindow(folder_.Path());
    ui_ = window_->Controls();
  }
  void cleanup() {
    window_.reset();
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
  }

  void addAppendsInCaseInsensitiveOrder() {
    ui_->lvwPhotos->addItem("/listed/z.jpg");
    ui_->lvwPhotos->SelectRow(0);
    Env().Errors.clear();  // the listed photo does not exist
    Env().NextPictures = QStringList({"/pics/b.jpg", "/pics/C.bmp", "/pics/a.JPEG"});
    ui_->sbnAddPhotos->click();
    QCOMPARE(PhotoCaptions(*window_),
             QStringList({"/listed/z.jpg", "/pics/a.JPEG", "/pics/b.jpg", "/pics/C.bmp"}));
    QCOMPARE(window_->LastOpenFolder(), QString("/pics"));
    QCOMPARE(ui_->lvwPhotos->SelectedRow(), 0);  // the selection stays

    // A file listed already is listed twice; the dialog starts where the last one ended.
    Env().NextPictures = QStringList({"/other/b.jpg", "/pics/b.jpg"});
    ui_->sbnAddPhotos->click();
    QCOMPARE(Env().PictureStartFolders, QStringList({"", "/pics"}));
    QCOMPARE(PhotoCaptions(*window_).mid(4), QStringList({"/other/b.jpg", "/pics/b.jpg"}));
    QCOMPARE(PhotoCaptions(*window_).count("/pics/b.jpg"), 2);
    QCOMPARE(window_->LastOpenFolder(), QString("/other"));  // the first file chosen
  }

  void cancelChangesNothing() {
    Env().NextPictures = QStringList({"/pics/a.jpg"});
    ui_->sbnAddPhotos->click();
    Env().NextPictures.reset();
    ui_->sbnAddPhotos->click();
    QCOMPARE(PhotoCaptions(*window_), QStringList({"/pics/a.jpg"}));
    QCOMPARE(window_->LastOpenFolder(), QString("/pics"));
  }

  void extractFileDir_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::newRow("nested") << "/home/u/p/a.jpg"
                            << "/home/u/p";
    QTest::newRow("root") << "/a.jpg"
                          << "/";
    QTest::newRow("no folder") << "a.jpg"
                               << "";
  }
  void extractFileDir() {
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QCOMPARE(ExtractFileDir(file), folder);
  }

  void deleteSelectsTheFollowingItem_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");  // -1: none
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("middle") << 5 << 2 << 4 << 2;
    QTest::newRow("last") << 5 << 4 << 4 << 3;
    QTest::newRow("only") << 1 << 0 << 0 << -1;
    QTest::newRow("none selected") << 3 << -1 << 3 << -1;
  }
  void deleteSelectsTheFollowingItem() {
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, remaining);
    QFETCH(int, selectedAfter);
    const QStringList paths = FivePhotos().mid(0, count);
    ui_->lvwPhotos->addItems(paths);
    if (selected >= 0) ui_->lvwPhotos->SelectRow(selected);
    const QImage before = *window_->Preview();
    window_->miDelete()->trigger();
    QCOMPARE(ui_->lvwPhotos->count(), remaining);
    QCOMPARE(ui_->lvwPhotos->SelectedRow(), selectedAfter);
    QCOMPARE(ui_->lvwPhotos->selectionModel()->selectedRows().size(), selectedAfter < 0 ? 0 : 1);
    QStringList expected = paths;
    if (selected >= 0) expected.removeAt(selected);
    QCOMPARE(PhotoCaptions(*window_), expected);
    if (remaining == 0) QCOMPARE(*window_->Preview(), before);  // the last picture stays
  }

  void deleteKeyInTheList() {
    ui_->lvwPhotos->addItems(FivePhotos());
    ui_->lvwPhotos->SelectRow(1);
    window_->activateWindow();
    ui_->lvwPhotos->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(ui_->lvwPhotos, Qt::Key_Delete);
    QCOMPARE(ui_->lvwPhotos->count(), 4);
  }

  void clearAsksFirst() {
    ui_->lvwPhotos->addItems(FivePhotos());
    Env().Answer = mrCancel;
    ui_->sbnClearPhotos->click();
    QCOMPARE(ui_->lvwPhotos->count(), 5);
    Env().Answer = mrYes;
    ui_->sbnClearPhotos->click();
    QCOMPARE(ui_->lvwPhotos->count(), 0);
    QCOMPARE(Env().Messages.size(), 2);
    QCOMPARE(Env().Messages[0].Text, QString("Do you want to clear the photos list?"));
    QCOMPARE(Env().Messages[0].Type, mtConfirmation);
  }

  void dragOrders_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("onto");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("first onto last") << 1 << 5 << QList<int>{2, 3, 4, 5, 1};
    QTest::newRow("last onto first") << 5 << 1 << QList<int>{5, 1, 2, 3, 4};
    QTest::newRow("onto lower neighbour") << 2 << 3 << QList<int>{1, 3, 2, 4, 5};
    QTest::newRow("onto upper neighbour") << 3 << 2 << QList<int>{1, 3, 2, 4, 5};
    QTest::newRow("onto itself") << 3 << 3 << QList<int>{1, 2, 3, 4, 5};
  }
  void dragOrders() {
    QFETCH(int, from);
    QFETCH(int, onto);
    QFETCH(QList<int>, order);
    const QStringList paths = FivePhotos();
    ui_->lvwPhotos->addItems(paths);
    QWidget* viewport = ui_->lvwPhotos->viewport();
    const QPoint start = ItemCentre(from - 1);
    MousePress(viewport, start);
    QCOMPARE(ui_->lvwPhotos->SelectedRow(), from - 1);
    MouseMove(viewport, start + QPoint(0, 12));
    MouseMove(viewport, ItemCentre(onto - 1));
    QVERIFY(ui_->lvwPhotos->Dragging());
    QCOMPARE(window_->DropTarget().row(), onto - 1);
    // While dragging the preview shows the photo under the cursor.
    QCOMPARE(window_->Preview()->size(), FittedSizeOf(paths[onto - 1]));
    MouseRelease(viewport, ItemCentre(onto - 1));
    QVERIFY(!ui_->lvwPhotos->Dragging());
    QCOMPARE(PhotoCaptions(*window_), Order(paths, order));
    // The moved photo is selected, has the focus mark and is previewed.
    const int movedRow = order.indexOf(from);
    QCOMPARE(ui_->lvwPhotos->SelectedRow(), movedRow);
    QCOMPARE(ui_->lvwPhotos->currentRow(), movedRow);
    QVERIFY(!window_->DropTarget().isValid());
  }

  void dragEndedOutsideStillMovesToTheLastTarget() {
    const QStringList paths = FivePhotos();
    ui_->lvwPhotos->addItems(paths);
    QWidget* viewport = DragOver(0, 3);
    const QPoint outside(viewport->width() + 40, ItemCentre(3).y());
    MouseMove(viewport, outside);
    QVERIFY(!ui_->lvwPhotos->DropTarget().isValid());  // the list dropped its mark
    QCOMPARE(window_->DropTarget().row(), 3);          // the window keeps the last one
    MouseRelease(viewport, outside);
    QCOMPARE(PhotoCaptions(*window_), Order(paths, {2, 3, 4, 1, 5}));
  }

  void dragCancelledWithEscapeStillMoves() {
    const QStringList paths = FivePhotos();
    ui_->lvwPhotos->addItems(paths);
    DragOver(4, 1, -12);
    QTest::keyClick(ui_->lvwPhotos, Qt::Key_Escape);
    QVERIFY(!ui_->lvwPhotos->Dragging());
    QCOMPARE(PhotoCaptions(*window_), Order(paths, {1, 5, 2, 3, 4}));
  }

  void dragOverEmptySpaceKeepsTheTarget() {
    const QStringList paths = FivePhotos().mid(0, 3);
    ui_->lvwPhotos->addItems(paths);
    QWidget* viewport = DragOver(0, 1);
    MouseMove(viewport, QPoint(20, viewport->height() / 2));  // below the last item
    QCOMPARE(window_->DropTarget().row(), 1);
    MouseRelease(viewport, QPoint(20, viewport->height() / 2));
    QCOMPARE(PhotoCaptions(*window_), Order(paths, {2, 1, 3}));
  }

  void deletedDropTargetIsNeverRead() {
    const QStringList paths = FivePhotos();
    ui_->lvwPhotos->addItems(paths);
    // A drag over item 4 that ends with nothing selected keeps its target...
    QWidget* viewport = DragOver(0, 3);
    ui_->lvwPhotos->clearSelection();
    MouseRelease(viewport, ItemCentre(3));
    QCOMPARE(window_->DropTarget().row(), 3);
    // ...until that item goes.
    ui_->lvwPhotos->SelectRow(3);
    window_->miDelete()->trigger();
    QVERIFY(!window_->DropTarget().isValid());
    ui_->lvwPhotos->SelectRow(0);
    QCOMPARE(window_->Preview()->size(), FittedSizeOf(paths[0]));
    window_->lvwPhotosEndDrag(nullptr, 0, 0);
    QCOMPARE(PhotoCaptions(*window_), Order(paths, {1, 2, 3, 5}));
  }

  void dragScrollsNearTheEdges() {
    QStringList many;
    for (int i = 0; i < 60; ++i) many.append(FivePhotos()[i % 5]);
    ui_->lvwPhotos->addItems(many);
    SettleLayout(*ui_->lvwPhotos);  // the long captions bring a horizontal scroll bar
    QScrollBar* bar = ui_->lvwPhotos->verticalScrollBar();
    QWidget* viewport = ui_->lvwPhotos->viewport();
    const int height = viewport->height();
    MousePress(viewport, ItemCentre(0));
    MouseMove(viewport, QPoint(20, height / 2));
    QCOMPARE(bar->value(), 0);
    MouseMove(viewport, QPoint(20, height - 10));
    QCOMPARE(bar->value(), 10);
    MouseMove(viewport, QPoint(22, height - 10));
    QCOMPARE(bar->value(), 20);
    MouseMove(viewport, QPoint(20, height - 20));  // not within the last 20 pixels
    QCOMPARE(bar->value(), 20);
    MouseMove(viewport, QPoint(20, 5));
    QCOMPARE(bar->value(), 10);
    MouseMove(viewport, QPoint(20, -5));  // leaving across the top scrolls once more
    QCOMPARE(bar->value(), 0);
    MouseMove(viewport, QPoint(20, -6));  // outside the list nothing happens
    QCOMPARE(bar->value(), 0);
    MouseRelease(viewport, QPoint(20, -6));
  }

  void previewPlaces_data() {
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QSize>("size");
    QTest::newRow("wide photo") << FixturePath("photos/Aqua.jpg") << QSize(150, 94);
    QTest::newRow("wide bitmap") << FixturePath("bitmaps/rgb24.bmp") << QSize(150, 113);
    QTest::newRow("tall") << TallBitmap() << QSize(47, 189);
    QTest::newRow("smaller than the box") << SmallBitmap() << QSize(64, 48);
  }
  void previewPlaces() {
    QFETCH(QString, photo);
    QFETCH(QSize, size);
    ui_->lvwPhotos->addItem(photo);
    ui_->lvwPhotos->SelectRow(0);
    QVERIFY(qAbs(window_->Preview()->width() - size.width()) <= 1);
    QVERIFY(qAbs(window_->Preview()->height() - size.height()) <= 1);
    const QRect place = window_->PreviewRect();
    QCOMPARE(place.size(), window_->Preview()->size());
    QCOMPARE(place.topLeft(), QPoint((150 - place.width()) / 2, 0));
    // The picture is painted there and nowhere else.
    const QImage shown = ui_->pbxPreview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = window_->Preview()->convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.pixel(place.center()), expected.pixel(place.center() - place.topLeft()));
    const QRgb background = ui_->pbxPreview->palette().color(QPalette::Window).rgb();
    QCOMPARE(shown.pixel(0, 188), background);
  }

  void unreadablePhotoKeepsThePreview() {
    ui_->lvwPhotos->addItems(
        {FixturePath("bitmaps/rgb24.bmp"), FixturePath("jpeg-variants/not-a-jpeg.jpg")});
    ui_->lvwPhotos->SelectRow(0);
    const QImage before = *window_->Preview();
    QVERIFY(!before.isNull());
    ui_->lvwPhotos->SelectRow(1);
    QCOMPARE(Env().Errors.size(), 1);
    Env().Errors.clear();
    QCOMPARE(*window_->Preview(), before);
  }

 private:
  QPoint ItemCentre(int Row) const { return RowPoint(*ui_->lvwPhotos, Row); }
  // Presses on row From, moves Nudge pixels down (up when negative) to start dragging, then
  // over row Over; returns the list's viewport, where the drag goes on.
  QWidget* DragOver(int From, int Over, int Nudge = 12) {
    QWidget* viewport = ui_->lvwPhotos->viewport();
    MousePress(viewport, ItemCentre(From));
    MouseMove(viewport, ItemCentre(From) + QPoint(0, Nudge));
    MouseMove(viewport, ItemCentre(Over));
    return viewport;
  }
  static QSize FittedSizeOf(const QString& Path) {
    const QSize source = QImage(Path).size();
    return source.scaled(QSize(150, 189), Qt::KeepAspectRatio).boundedTo(source);
  }
  // Pictures made from a fixture bitmap, kept for the whole test run.
  static QString SavedBitmap(const QString& Name, const QImage& Picture) {
    static QTemporaryDir dir;
    const QString path = dir.path() + u'/' + Name;
    if (!Picture.save(path, "BMP")) qFatal("cannot save a test bitmap");
    return path;
  }
  static QString TallBitmap() {
    const QImage source(FixturePath("bitmaps/rgb24.bmp"));
    return SavedBitmap("tall.bmp", source.scaled(80, 320));
  }
  static QString SmallBitmap() {
    const QImage source(FixturePath("bitmaps/rgb24.bmp"));
    return SavedBitmap("small.bmp", source.scaled(64, 48));
  }

  TProgramFolder folder_{{}};
  std::unique_ptr<TfrmMain> window_;
  Ui::TfrmMain* ui_ = nullptr;
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::PhotoListGuiTest)
#include "PhotoListGuiTest.moc"
