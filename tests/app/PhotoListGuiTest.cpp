// The photo list: adding through the open dialog, deleting, clearing, dragging, and the
// preview of the selected photo or of the photo under a drag.

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "AppTestHelpers.h"
#include "app/FormControls.h"
#include "app/OpenPictureDialog.h"
#include "app/PathUtils.h"
#include "app/PhotoFiles.h"
#include "app/PicturePane.h"
#include "app/PreviewLoader.h"
#include "imaging/PictureFormats.h"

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
  void initTestCase() {
    // Lists are sorted by the user's locale: the tests fix one, so that every machine agrees.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Env().SetUpTestCase();
  }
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
    QTRY_COMPARE_WITH_TIMEOUT(Env().Errors.size(), 1,
                              kHangGuardMs);  // the listed photo does not exist
    Env().Errors.clear();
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

  // The real Add dialog: Qt's own, with a pane showing the picture clicked on and the size
  // of the original; filters, several files and the remembered folder as before.
  void addDialogShowsThePicture() {
    const QString photos = QDir::cleanPath(FixturePath("photos"));
    // The first Add answers at once, so that the real dialog starts in the folder it chose.
    TWindowServices services = Env().Services();
    services.OpenPictures = [&, calls = 0](QWidget* Parent, const QString& Start,
                                           const QString& Filter) mutable {
      if (calls++ == 0) return std::optional<QStringList>(QStringList{photos + "/Dune.jpg"});
      return ExecuteOpenPictureDialog(Parent, Start, Filter);
    };
    window_ = NewWindow(folder_.Path(), services);
    ui_ = window_->Controls();
    ui_->sbnAddPhotos->click();
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      seen = true;
      CheckAddDialog(*dialog, photos);
      if (QTest::currentTestFailed()) dialog->reject();
    });
    ui_->sbnAddPhotos->click();
    QVERIFY(seen);
    QCOMPARE(PhotoCaptions(*window_), QStringList({photos + "/Dune.jpg", photos + "/Aqua.jpg",
                                                   photos + "/Elephants_5640x3172.jpg"}));
  }

  // The Add dialog opens large enough to read the name, size, type and date of a photo, and
  // at the size the user last gave it, in this run and the next.
  void addDialogSizeReadableAndRemembered() {
    const QString photos = QDir::cleanPath(FixturePath("photos"));
    const QString filter = PictureFilter();
    SetOpenPictureDialogSize(QSize());
    const QSize available = window_->screen()->availableGeometry().size();
    const auto open = [&](const std::function<void(QFileDialog&)>& Check) {
      bool seen = false;
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = true;
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        Check(*dialog);
        dialog->reject();
      });
      ExecuteOpenPictureDialog(window_.get(), photos, filter);
      QVERIFY(seen);
    };
    open([&](QFileDialog& Dialog) {
      QCOMPARE(Dialog.size(), kOpenPictureDialogSize.boundedTo(available));
      auto* details = Dialog.findChild<QTreeView*>("treeView");
      QVERIFY(details);
      Dialog.setViewMode(QFileDialog::Detail);
      auto* model = Dialog.findChild<QFileSystemModel*>();
      const QModelIndex photo = model->index(photos + "/Elephants_5640x3172.jpg");
      QTRY_VERIFY_WITH_TIMEOUT(details->visualRect(photo).isValid(), kHangGuardMs);
      // Every column as wide as its texts need (the name, size, type and date of a photo).
      const QFontMetrics metrics(details->font());
      // The margins a view leaves on each side of an item's text before it elides it.
      const int margins = 2 * (details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
      // The folder's details arrive from a thread; the columns follow them.
      for (int column = 0; column < 4; ++column) {
        const auto text = [&] { return photo.siblingAtColumn(column).data().toString(); };
        QTRY_VERIFY2_WITH_TIMEOUT(
            !text().isEmpty() && details->header()->sectionSize(column) >=
                                     metrics.horizontalAdvance(text()) + margins,
            qPrintable(QString("column %1: %2, %3 pixels")
                           .arg(column)
                           .arg(text())
                           .arg(details->header()->sectionSize(column))),
            kHangGuardMs);
      }
      Dialog.resize(kOpenPictureDialogSize.boundedTo(available) - QSize(30, 20));
      QTRY_COMPARE_WITH_TIMEOUT(
          Dialog.size(), kOpenPictureDialogSize.boundedTo(available) - QSize(30, 20), kHangGuardMs);
    });
    const QSize given = kOpenPictureDialogSize.boundedTo(available) - QSize(30, 20);
    QCOMPARE(OpenPictureDialogSize(), given);
    open([&](QFileDialog& Dialog) { QCOMPARE(Dialog.size(), given); });
    // Stored at the end and read back at the next start.
    window_.reset();
    SetOpenPictureDialogSize(QSize());
    window_ = NewWindow(folder_.Path());
    ui_ = window_->Controls();
    QCOMPARE(OpenPictureDialogSize(), given);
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
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
    const QImage before = *window_->Preview();
    window_->miDelete()->trigger();
    QCOMPARE(ui_->lvwPhotos->count(), remaining);
    QCOMPARE(ui_->lvwPhotos->SelectedRow(), selectedAfter);
    QCOMPARE(ui_->lvwPhotos->selectionModel()->selectedRows().size(), selectedAfter < 0 ? 0 : 1);
    QStringList expected = paths;
    if (selected >= 0) expected.removeAt(selected);
    QCOMPARE(PhotoCaptions(*window_), expected);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
    // The last photo gone, so is its picture; otherwise the next photo's or none.
    if (remaining == 0) QVERIFY(window_->Preview()->isNull());
    if (selected < 0) QCOMPARE(*window_->Preview(), before);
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

  void keyboardKeepsTheCurrentPhotoInView() {
    QStringList many;
    for (int i = 0; i < 48; ++i) many.append(FivePhotos()[i % 5]);
    TPhotoListView* list = ui_->lvwPhotos;
    list->addItems(many);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(2));
    QCOMPARE(list->SelectedRow(), 2);
    // Rows only: a long path makes an item wider than the viewport.
    const auto rowInView = [list](QListWidgetItem* Item) {
      const QRect Row = list->visualItemRect(Item);
      const QRect View = list->viewport()->rect();
      return Row.top() >= View.top() && Row.bottom() <= View.bottom();
    };
    const auto currentInView = [list, rowInView] { return rowInView(list->currentItem()); };
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentRow(), 47);
    QVERIFY(currentInView());
    for (int i = 0; i < 30; ++i) {
      QTest::keyClick(list, Qt::Key_Up);
      QVERIFY2(currentInView(), qPrintable(QString("after Up %1").arg(i + 1)));
    }
    QCOMPARE(list->SelectedRow(), 17);
    // Del takes the photo the user sees selected, and what follows it is in view as well.
    const QString seen = list->currentItem()->text();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 47);
    QCOMPARE(PhotoCaptions(*window_).count(seen), many.count(seen) - 1);
    QVERIFY(rowInView(list->item(17)));
  }

  // Files dragged in from a file manager: photos are sorted as Add sorts them (letter case
  // ignored: "D" after "c", "a" before "Y", where byte order puts capitals first) and take the
  // place of the item they are dropped on, as an item dragged within the list does, or go to
  // the end over empty space; a folder gives the photos directly inside it, each file comes
  // once. The dropped files that are no photos, or missing, are named with the reason once the
  // drop has ended; what else a folder holds is passed over.
  void dropFromAFileManager_data() {
    QTest::addColumn<QStringList>("dropped");  // relative to a folder of files; "http:" remote
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("onto");  // the row dropped on, of three; -1: empty space
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("refused");  // "name: reason"
    const QString notPhoto = QString::fromLatin1(kNotAPhotoKind);
    const QString notFound = QString::fromLatin1(kNotFound);
    QTest::newRow("photos and others")
        << QStringList{"c.bmp", "notes.txt", "D.jpg", "b.JPG", "a.jpeg"} << true << -1
        << QStringList{"a.jpeg", "b.JPG", "c.bmp", "D.jpg"}
        << QStringList{"notes.txt: " + notPhoto};
    QTest::newRow("onto the first") << QStringList{"c.bmp", "a.jpeg"} << true << 0
                                    << QStringList{"a.jpeg", "c.bmp"} << QStringList{};
    QTest::newRow("onto the last")
        << QStringList{"b.JPG"} << true << 2 << QStringList{"b.JPG"} << QStringList{};
    QTest::newRow("folder") << QStringList{"album/"} << true << 1
                            << QStringList{"album/a.jpg", "album/Y.bmp", "album/z.jpg"}
                            << QStringList{};
    QTest::newRow("folder and photo")
        << QStringList{"c.bmp", "album"} << true << -1
        << QStringList{"album/a.jpg", "album/Y.bmp", "album/z.jpg", "c.bmp"} << QStringList{};
    QTest::newRow("folder and a photo inside it")
        << QStringList{"album/z.jpg", "album", "album/z.jpg"} << true << -1
        << QStringList{"album/a.jpg", "album/Y.bmp", "album/z.jpg"} << QStringList{};
    QTest::newRow("newer formats")
        << QStringList{"d.HEIC", "e.heif", "f.hif",  "g.avif", "h.WebP",
                       "i.png",  "j.TIF",  "k.tiff", "l.gif",  "m.psd"}
        << true << -1
        << QStringList{"d.HEIC", "e.heif", "f.hif", "g.avif", "h.WebP", "i.png", "j.TIF", "k.tiff"}
        << QStringList{"l.gif: " + notPhoto, "m.psd: " + notPhoto};
    QTest::newRow("remote left out") << QStringList{"http://example.org/x.jpg", "a.jpeg"} << true
                                     << -1 << QStringList{"a.jpeg"} << QStringList{};
    QTest::newRow("no photos") << QStringList{"notes.txt", "missing.jpg"} << true << 1
                               << QStringList{}
                               << QStringList{"notes.txt: " + notPhoto, "missing.jpg: " + notFound};
    QTest::newRow("nothing local")
        << QStringList{"http://example.org/x.jpg"} << false << -1 << QStringList{} << QStringList{};
  }
  void dropFromAFileManager() {
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(int, onto);
    QFETCH(QStringList, added);
    QFETCH(QStringList, refused);
    QTemporaryDir dir;
    for (const char* name : {"a.jpeg",
                             "b.JPG",
                             "c.bmp",
                             "D.jpg",
                             "notes.txt",
                             "album/z.jpg",
                             "album/Y.bmp",
                             "album/a.jpg",
                             "album/.hidden.jpg",
                             "album/readme.md",
                             "album/nested/deep.jpg",
                             "d.HEIC",
                             "e.heif",
                             "f.hif",
                             "g.avif",
                             "h.WebP",
                             "i.png",
                             "j.TIF",
                             "k.tiff",
                             "l.gif",
                             "m.psd"}) {
      const QString path = dir.filePath(name);
      QVERIFY(QDir().mkpath(QFileInfo(path).path()));
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QList<QUrl> urls;
    for (const QString& name : dropped)
      urls.append(name.startsWith("http:") ? QUrl(name) : QUrl::fromLocalFile(dir.filePath(name)));
    QMimeData data;
    data.setUrls(urls);

    TPhotoListView* list = ui_->lvwPhotos;
    const QStringList listed = {FixturePath("bitmaps/rgb24.bmp"), FixturePath("bitmaps/pal8.bmp"),
                                FixturePath("bitmaps/gray8.bmp")};
    list->addItems(listed);
    list->SelectRow(2);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Preview()->isNull(), kHangGuardMs);
    const QImage preview = *window_->Preview();
    QVERIFY(list->acceptDrops());
    QWidget* viewport = list->viewport();
    const QPoint at = onto >= 0 ? ItemCentre(onto) : QPoint(40, viewport->height() - 10);
    QVERIFY(list->indexAt(at).row() == onto);
    QDragEnterEvent enter(at - QPoint(0, 3), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          {});
    QApplication::sendEvent(viewport, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QCOMPARE(list->FilesOver(), accepted);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QCOMPARE(move.isAccepted(), accepted);
    // The row the photos go to is marked, as in a drag within the list.
    QCOMPARE(list->DropTarget().row(), accepted ? onto : -1);
    if (accepted) {
      QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
      QApplication::sendEvent(viewport, &drop);
      QVERIFY(drop.isAccepted());
    } else {
      QDragLeaveEvent leave;
      QApplication::sendEvent(viewport, &leave);
    }
    QVERIFY(!list->FilesOver());
    QVERIFY(!list->DropTarget().isValid());
    QStringList expected = listed;
    QStringList inserted;  // in the order written
    for (const QString& name : added) inserted.append(dir.filePath(name));
    for (qsizetype i = 0; i < inserted.size(); ++i)
      expected.insert(onto >= 0 ? onto + i : expected.size(), inserted[i]);
    QCOMPARE(PhotoCaptions(*window_), expected);
    // As with Add, the selection and the preview stay; the dialog's folder is not touched.
    QCOMPARE(list->SelectedRow(), expected.indexOf(listed[2]));
    QCOMPARE(*window_->Preview(), preview);
    QCOMPARE(window_->LastOpenFolder(), QString());
    // The refused files are named after the drop, not inside it.
    QVERIFY(Env().Messages.isEmpty());
    if (refused.isEmpty()) {
      QTest::qWait(0);
      QVERIFY(Env().Messages.isEmpty());
      return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(Env().Messages.size(), 1, kHangGuardMs);
    QStringList lines{"These files were not added:"};
    for (const QString& name : refused) lines.append(dir.filePath(name));
    QCOMPARE(Env().Messages[0].Text, lines.join('\n'));
    QCOMPARE(Env().Messages[0].Type, mtInformation);
  }

  // The Add dialog offers every kind of photo the program reads, all at once and one kind at
  // a time, and nothing else.
  void addDialogFilterOffersEveryKind() {
    const QStringList filters = QtNameFilters(PictureFilter());
    QCOMPARE(filters,
             QStringList({"All (*.jpg *.jpeg *.bmp *.heic *.heif *.hif *.avif *.webp *.png *.tif "
                          "*.tiff)",
                          "JPEG Image File (*.jpg)", "JPEG Image File (*.jpeg)", "Bitmaps (*.bmp)",
                          "HEIF Image File (*.heic *.heif *.hif)", "AVIF Image File (*.avif)",
                          "WebP Image File (*.webp)", "PNG Image File (*.png)",
                          "TIFF Image File (*.tif *.tiff)"}));
    QStringList each;
    for (const QString& filter : filters.mid(1))
      each += filter.section(u'(', 1).chopped(1).split(u' ');
    QStringList accepted;
    for (const TPictureFormat& format : kPictureFormats) {
      if (!format.Published()) continue;
      ForEachWord(format.Extensions, [&](std::string_view word) {
        const QString extension = QString::fromLatin1(word.data(), qsizetype(word.size()));
        accepted.append(QStringLiteral("*.") + extension);
        QVERIFY(IsPhotoFileName(QStringLiteral("/photos/x.") + extension.toUpper()));
      });
    }
    QCOMPARE(filters.first().section(u'(', 1).chopped(1).split(u' '), accepted);
    QCOMPARE(each, accepted);
    for (const char* other : {"x.gif", "x.ico", "x.png.txt", "x.tif~", "x.heix", "png"})
      QVERIFY2(!IsPhotoFileName(QLatin1String(other)), other);
  }

  // The preview gives the original's size as it is shown, turned by its Exif orientation.
  void previewOriginalSizeIsUpright_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("original");
    QTest::newRow("png") << "rgb8.png" << QSize(40, 20);
    QTest::newRow("png turned by eXIf") << "exif-rotated.png" << QSize(20, 40);
    QTest::newRow("webp turned by EXIF") << "exif-rotated.webp" << QSize(20, 40);
    QTest::newRow("tiff turned") << "rotated.tiff" << QSize(20, 40);
    QTest::newRow("damaged") << "missing.png" << QSize();
  }
  void previewOriginalSizeIsUpright() {
    QFETCH(QString, name);
    QFETCH(QSize, original);
    const TPreviewPicture preview = LoadPreviewPicture(
        QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/plugin/") + name, QSize(100, 100));
    QCOMPARE(preview.Original, original);
    if (original.isValid()) QCOMPARE(preview.Picture.size(), original);
  }

  // Photos named on the command line, relative paths against the current folder.
  void openFromTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("added");    // relative to the current folder
    QTest::addColumn<QStringList>("refused");  // likewise, with the reason; empty: no message
    QTest::newRow("in the order given")
        << QStringList{"b.bmp", "a.JPG", "sub/../c.jpeg", "b.bmp"}
        << QStringList{"b.bmp", "a.JPG", "c.jpeg", "b.bmp"} << QStringList{};
    // A folder gives the photos in it, as a dropped one does: "sub" holds none.
    QTest::newRow("some not added")
        << QStringList{"missing.jpg", "a.JPG", "notes.txt", "sub", "b.bmp"}
        << QStringList{"a.JPG", "b.bmp"}
        << QStringList{"missing.jpg: not found", "notes.txt: not a photo kind this program reads"};
    QTest::newRow("newer formats")
        << QStringList{"d.png", "e.HEIC", "f.webp", "g.tif", "h.avif", "notes.txt"}
        << QStringList{"d.png", "e.HEIC", "f.webp", "g.tif", "h.avif"}
        << QStringList{"notes.txt: not a photo kind this program reads"};
  }
  void openFromTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, added);
    QFETCH(QStringList, refused);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    for (const char* name : {"a.JPG", "b.bmp", "c.jpeg", "notes.txt", "d.png", "e.HEIC", "f.webp",
                             "g.tif", "h.avif"}) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ui_->lvwPhotos->addItem("/listed/first.jpg");
    window_->OpenPhotoFiles(arguments, dir.path());
    QStringList expected{"/listed/first.jpg"};
    for (const QString& name : added) expected.append(dir.filePath(name));
    QCOMPARE(PhotoCaptions(*window_), expected);
    if (refused.isEmpty()) {
      QVERIFY(Env().Messages.isEmpty());
      return;
    }
    QStringList lines{"These files were not added:"};
    for (const QString& name : refused) lines.append(dir.filePath(name));
    QCOMPARE(Env().Messages.size(), 1);
    QCOMPARE(Env().Messages[0].Text, lines.join('\n'));
    QCOMPARE(Env().Messages[0].Type, mtInformation);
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
    QTRY_COMPARE_WITH_TIMEOUT(window_->Preview()->size(), FittedSizeOf(paths[onto - 1]),
                              kHangGuardMs);
    MouseRelease(viewport, ItemCentre(onto - 1));
    QVERIFY(!ui_->lvwPhotos->Dragging());
    QCOMPARE(PhotoCaptions(*window_), Order(paths, order));
    // The moved photo is selected, has the focus mark and is previewed.
    const int movedRow = order.indexOf(from);
    QCOMPARE(ui_->lvwPhotos->SelectedRow(), movedRow);
    QCOMPARE(ui_->lvwPhotos->currentRow(), movedRow);
    QVERIFY(!window_->DropTarget().isValid());
  }

  // Ctrl+Up and Ctrl+Down move the selected photo one place, as a drag onto its neighbour
  // would, from either page.
  void moveWithTheKeyboard_data() {
    QTest::addColumn<int>("page");
    QTest::newRow("Photos page") << 0;
    QTest::newRow("Settings page") << 1;
  }
  void moveWithTheKeyboard() {
    QFETCH(int, page);
    const QStringList paths = FivePhotos();
    TPhotoListView* list = ui_->lvwPhotos;
    list->addItems(paths);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(1));
    ui_->PageControl->setCurrentIndex(page);
    const auto press = [](Qt::Key Key) {
      QTest::keyClick(QApplication::focusWidget(), Key, Qt::ControlModifier);
    };
    press(Qt::Key_Down);
    QCOMPARE(PhotoCaptions(*window_), Order(paths, {1, 3, 2, 4, 5}));
    QCOMPARE(list->SelectedRow(), 2);
    QCOMPARE(list->currentRow(), 2);
    for (int i = 0; i < 3; ++i) press(Qt::Key_Up);  // the third finds it at the top already
    QCOMPARE(PhotoCaptions(*window_), Order(paths, {2, 1, 3, 4, 5}));
    QCOMPARE(list->SelectedRow(), 0);
    list->SelectRow(4);
    press(Qt::Key_Down);  // the last stays last
    QCOMPARE(PhotoCaptions(*window_), Order(paths, {2, 1, 3, 4, 5}));
    QTRY_COMPARE_WITH_TIMEOUT(window_->Preview()->size(), FittedSizeOf(paths[4]), kHangGuardMs);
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
    QTRY_COMPARE_WITH_TIMEOUT(window_->Preview()->size(), FittedSizeOf(paths[0]), kHangGuardMs);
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
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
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

  // The preview loads off the window's thread: a click returns at once with the old picture
  // standing, and the new one is painted when it is ready.
  void previewLoadsWithoutHoldingTheWindow() {
    const QString large = FixturePath("photos/Elephants_5640x3172.jpg");
    TPhotoListView* list = ui_->lvwPhotos;
    list->addItems({FixturePath("bitmaps/rgb24.bmp"), large});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(0));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
    const QImage before = *window_->Preview();
    QVERIFY(!before.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(1));
    QCOMPARE(list->SelectedRow(), 1);
    QVERIFY(window_->PreviewPending());
    QCOMPARE(*window_->Preview(), before);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
    QCOMPARE(window_->Preview()->width(), 150);
    QVERIFY(qAbs(window_->Preview()->height() - 84) <= 1);
    const QImage shown = ui_->pbxPreview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint centre = window_->PreviewRect().center();
    QCOMPARE(shown.pixel(centre),
             window_->Preview()->convertToFormat(QImage::Format_RGB32).pixel(centre));
  }

  // Clicks faster than the loads: only the last photo is shown, and the error of a photo
  // passed over is never reported.
  void latestSelectionWins() {
    const QString unreadable = FixturePath("jpeg-variants/not-a-jpeg.jpg");
    const QStringList paths = {unreadable, FixturePath("photos/Elephants_5640x3172.jpg"),
                               FixturePath("bitmaps/pal8.bmp")};
    TPhotoListView* list = ui_->lvwPhotos;
    list->addItems(paths);
    for (int row = 0; row < 3; ++row)
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(row));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
    QCOMPARE(window_->Preview()->size(), FittedSizeOf(paths[2]));
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
  }

  // The error of the photo shown is reported once, however often it is asked for.
  void errorOfTheCurrentPhotoShownOnce() {
    const QString unreadable = FixturePath("jpeg-variants/not-a-jpeg.jpg");
    TPhotoListView* list = ui_->lvwPhotos;
    list->addItems({FixturePath("bitmaps/rgb24.bmp"), unreadable});
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(0));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
    QVERIFY(!window_->Preview()->isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(1));
    QTRY_COMPARE_WITH_TIMEOUT(Env().Errors.size(), 1, kHangGuardMs);
    // Moving it selects it again and asks for its preview twice over.
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(PhotoCaptions(*window_).first(), unreadable);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
    QCOMPARE(Env().Errors.size(), 2);
    QVERIFY(window_->Preview()->isNull());
    Env().Errors.clear();
  }

  // A photo that cannot be read empties the box and says so, rather than leaving the last
  // photo's picture beside its name.
  void unreadablePhotoEmptiesThePreview() {
    ui_->lvwPhotos->addItems(
        {FixturePath("bitmaps/rgb24.bmp"), FixturePath("jpeg-variants/not-a-jpeg.jpg")});
    ui_->lvwPhotos->SelectRow(0);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
    QVERIFY(!window_->Preview()->isNull());
    QVERIFY(window_->PreviewNote().isEmpty());
    ui_->lvwPhotos->SelectRow(1);
    QTRY_COMPARE_WITH_TIMEOUT(Env().Errors.size(), 1, kHangGuardMs);
    Env().Errors.clear();
    QVERIFY(window_->Preview()->isNull());
    QCOMPARE(window_->PreviewNote(), QString("cannot be read"));
    // The next photo that can be read takes the box back.
    ui_->lvwPhotos->SelectRow(0);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->PreviewPending(), kHangGuardMs);
    QVERIFY(!window_->Preview()->isNull());
    QVERIFY(window_->PreviewNote().isEmpty());
  }

 private:
  static void CheckAddDialog(QFileDialog& Dialog, const QString& Folder) {
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    QVERIFY(Dialog.testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(Dialog.fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(Dialog.nameFilters(), QtNameFilters(PictureFilter()));
    QCOMPARE(Dialog.directory().absolutePath(), Folder);
    auto* pane = Dialog.findChild<TPicturePane*>();
    QVERIFY(pane && pane->isVisible());
    // The list or the detail view, whichever the dialog shows.
    QAbstractItemView* files = Dialog.findChild<QListView*>("listView");
    if (auto* details = Dialog.findChild<QAbstractItemView*>("treeView");
        details && details->isVisible())
      files = details;
    auto* model = Dialog.findChild<QFileSystemModel*>();
    QVERIFY(files && model);
    const auto click = [&](const QString& Name, Qt::KeyboardModifiers Keys) {
      const QModelIndex index = model->index(Folder + u'/' + Name);
      QTRY_VERIFY_WITH_TIMEOUT(index.isValid() && files->visualRect(index).isValid(), kHangGuardMs);
      files->scrollTo(index);
      QTest::mouseClick(files->viewport(), Qt::LeftButton, Keys, files->visualRect(index).center());
    };
    click("Elephants_5640x3172.jpg", {});
    // The size is read from the header at once; the picture is decoded off the window's thread.
    QVERIFY(pane->Pending());
    QCOMPARE(pane->SizeText()->text(), QString("5640 x 3172"));
    QTRY_VERIFY_WITH_TIMEOUT(!pane->Pending(), kHangGuardMs);
    QCOMPARE(pane->SizeText()->text(), QString("5640 x 3172"));
    const QSize shown = pane->Picture()->pixmap().size();
    QVERIFY2(shown.width() <= TPicturePane::kBoxWidth && shown.width() >= 150 &&
                 qAbs(shown.height() * 5640 - shown.width() * 3172) <= 5640,
             qPrintable(QString("%1 x %2").arg(shown.width()).arg(shown.height())));
    const QImage aqua(Folder + "/Aqua.jpg");
    click("Aqua.jpg", Qt::ControlModifier);
    QCOMPARE(pane->SizeText()->text(), QString("%1 x %2").arg(aqua.width()).arg(aqua.height()));
    QTRY_VERIFY_WITH_TIMEOUT(!pane->Pending(), kHangGuardMs);
    QCOMPARE(Dialog.selectedFiles().size(), 2);
    QPushButton* open = Dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    QTest::mouseClick(open, Qt::LeftButton);
  }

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
