// Albums in the window: the album of a gallery stored after each run and loaded at a later
// start when its destination is chosen, and the one-line result of a run.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "AppTestHelpers.h"
#include "app/FormControls.h"
#include "app/RegLib.h"
#include "publish/AlbumStore.h"
#include "publish/GalleryFiles.h"
#include "support/FileLib.h"
#include "widgets/EditLib.h"
#include "widgets/PathDialog.h"
#include "widgets/ProgressDlg.h"

namespace larkspan::test {

namespace {

// Copies of fixture photos in Folder, in the order named.
QStringList CopyPhotos(const QString& Folder, const QStringList& Names) {
  // Each step throws on failure, which fails the test at once. QFile::copy does not overwrite, so
  // a name given twice in Names throws at the second copy.
  MustMakeFolder(Folder);
  QStringList copies;
  for (const QString& name : Names) {
    copies << Folder + u'/' + name;
    MustCopy(FixturePath("photos/" + name), copies.last());
  }
  return copies;
}

// Every setting of the Settings page, as one comparable text.
QString SettingsOf(const TfrmMain& Window) {
  // Two of these texts are compared as a whole, so a setting left out here could be lost in an
  // album without a test noticing. Chained arg() calls fill the lowest-numbered marker still left,
  // so the calls must stay in the order of the numbers; a scheme name with "%" and a digit in it
  // would upset the last one.
  const TPublishOptions run = Window.PublishOptions(pmPublish);
  return QStringLiteral("%1 %2 %3 resize %4 %5 %6 %7 columns %8 scheme %9 strip %10")
      .arg(run.ThumbWidth)
      .arg(run.ThumbHeight)
      .arg(run.ThumbQuality)
      .arg(run.ResizePhotos)
      .arg(run.PhotoWidth)
      .arg(run.PhotoHeight)
      .arg(run.PhotoQuality)
      .arg(run.ThumbColumns)
      .arg(run.SchemeName)
      .arg(run.StripLocation);
}

// Sets every setting unlike its default.
void SetOddSettings(Ui::TfrmMain& Ui) {
  Ui.edtThumbWidth->setValue(90);
  Ui.edtThumbHeight->setValue(80);
  Ui.edtThumbQuality->setValue(60);
  // A click toggles the box, so Resize must be off before; a second call on the same window would
  // switch it off again.
  Ui.cbxResizePhotos->click();
  Ui.edtPhotoWidth->setValue(640);
  Ui.edtPhotoHeight->setValue(480);
  Ui.edtPhotoQuality->setValue(75);
  Ui.edtThumbColumns->setValue(5);
  // Index 1 is the second scheme, so the program folder must hold at least two.
  Ui.cbxSchemes->setCurrentIndex(1);
}

// Group 1 is the folder as the question spells it, group 2 the count with its noun, such as "3
// photos". The time is matched by its shape alone, since it is that of the run.
const QString kLoadQuestion = QStringLiteral(
    "^The gallery in (.*) was last published with (\\d+ photos?) on "
    "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\. Load its photos and settings\\?$");

// In the order they were recorded since the last ClearRecords(); the tests rely on that order when
// they look at a message by its index.
QStringList MessageTexts() {
  QStringList texts;
  for (const auto& message : Env().Messages) texts << message.Text;
  return texts;
}

// Picks History entry Row in the open list with the keyboard, as a user does.
void PickFromHistory(TComboBoxEx& Dest, int Row) {
  // Setting the current index of the view only highlights the row; Return in the view makes the
  // choice. Both waits return from this helper alone when they fail, so the calling test goes on
  // with the failure recorded.
  Dest.showPopup();
  QTRY_VERIFY_WITH_TIMEOUT(Dest.DroppedDown(), kHangGuardMs);
  Dest.view()->setCurrentIndex(Dest.model()->index(Row, 0));
  QTest::keyClick(Dest.view(), Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(!Dest.DroppedDown(), kHangGuardMs);
}

}  // namespace

// Tests that drive a whole window against real files in a temporary folder and read its questions
// and errors from Env(). Where a test needs a later start of the program, it makes a second
// window, which can know of the first run only what was stored.
class AlbumGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Env().SetUpTestCase(); }
  // Qt Test calls this before each test function and again before each row of its data, so one row
  // does not begin with the records of the row before.
  void init() { Env().StartTest(); }

  void albumComesBackAtTheNextStart_data() {
    QTest::addColumn<QString>("how");
    // The row's name is its data as well. "argument" has no branch of its own below: it is the
    // final else, where a new name would land too.
    for (const char* how : {"history", "select", "typed", "argument"}) QTest::newRow(how) << how;
  }
  void albumComesBackAtTheNextStart() {
    QFETCH(QString, how);
    // Declared first and so destroyed last: the files outlive the windows that use them.
    QTemporaryDir root;
    const TProgramFolder folder({"a.css", "b.css"});
    // The names are out of alphabetical order on purpose of the check: a list sorted or read from
    // the folder would differ from the album's.
    const QStringList photos =
        CopyPhotos(root.filePath("photos"), {"YellowFlower.jpg", "Aqua.jpg", "GreenMeadow.jpg"});
    const QString dest = root.filePath("gallery");
    QString settings;
    {
      // This window ends with the block, so what the next one shows has to come from the store.
      const auto window = NewWindow(folder.Path());
      Ui::TfrmMain* ui = window->Controls();
      ui->lvwPhotos->addItems(photos);
      SetOddSettings(*ui);
      // Read back from the window before the run, so the later comparison is between two windows
      // and not with numbers repeated here.
      settings = SettingsOf(*window);
      ui->cbxDestFolder->setEditText(dest);
      ui->sbnPublish->click();
      QCOMPARE(window->RunResult(), QString("3 photos published, 3 made"));
    }
    // The first thumbnail's file must exist here; its identity is compared after the second run to
    // show that the same file is still in place.
    const auto thumb = FileIdAt(dest + "/thumbs/" + ThumbFileName(0), false);
    QVERIFY(thumb);
    // A run leaves a message of its own, which would otherwise be counted with the load question
    // below.
    Env().ClearRecords();

    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    QCOMPARE(ui->lvwPhotos->count(), 0);
    // Without this, the comparison after loading would also hold if nothing had been loaded.
    QVERIFY(SettingsOf(*window) != settings);
    TComboBoxEx* destBox = ui->cbxDestFolder;
    QString chosen = dest;
    if (how == "history") {
      PickFromHistory(*destBox, 0);
    } else if (how == "select") {
      // Set before the click, because the dialog is modal and the click returns only when it
      // closes. The timer fires inside the dialog's own event loop.
      QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<TfrmPathDialog*>(QApplication::activeModalWidget());
        QVERIFY(picker);
        picker->SelectFolder(dest);
        picker->btnOk()->click();
      });
      ui->sbnSelectDestination->click();
    } else if (how == "typed") {
      // The album was stored for the path without the slash and must still be found, while the
      // question and the box keep the spelling typed.
      chosen = dest + "/";  // another spelling of the same folder
      destBox->setFocus();
      destBox->lineEdit()->setText(chosen);
      QTest::keyClick(destBox->lineEdit(), Qt::Key_Return);
    } else {
      // The relative name is resolved against the folder given second, so the box must show the
      // full path, dest.
      window->OpenPhotoFiles({"gallery"}, root.path());
    }
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    // A folder named as the argument is loaded without a question; the other three ways ask once.
    if (how == "argument") {
      QCOMPARE(MessageTexts(), QStringList());
      QCOMPARE(destBox->currentText(), dest);
    } else {
      // The size comes first: a failed QCOMPARE leaves the test before the list is indexed.
      QCOMPARE(Env().Messages.size(), 1);
      QCOMPARE(Env().Messages[0].Type, mtConfirmation);
      const auto match = QRegularExpression(kLoadQuestion).match(Env().Messages[0].Text);
      QVERIFY2(match.hasMatch(), qPrintable(Env().Messages[0].Text));
      QCOMPARE(match.captured(1), chosen);
      QCOMPARE(match.captured(2), QString("3 photos"));
      QCOMPARE(destBox->currentText(), chosen);
    }
    // The captions are full paths in list order, so this checks both the photos and their
    // sequence.
    QCOMPARE(PhotoCaptions(*window), photos);
    QCOMPARE(SettingsOf(*window), settings);
    QVERIFY(ui->edtPhotoWidth->isEnabled());  // Resize's controls follow the box

    // Published again unchanged: no image is made again.
    Env().ClearRecords();
    ui->sbnPublish->click();
    // This window has made no image before, so 0 made means that the loaded photos and settings
    // agree with what the first run left in the gallery.
    QCOMPARE(window->RunResult(), QString("3 photos published, 0 made"));
    QCOMPARE(FileIdAt(dest + "/thumbs/" + ThumbFileName(0), false), thumb);
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
  }

  // With photos in the list, or after "Cancel", nothing changes; a choice asks once.
  void askedOnlyWithAnEmptyList() {
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    const QStringList photos = CopyPhotos(root.filePath("photos"), {"Aqua.jpg", "Dune.jpg"});
    const QString dest = root.filePath("gallery");
    TAlbum album;
    album.Settings.DestFolder = dest;
    album.Settings.Photos = photos;
    // Unlike the window's own 3, so that a 3 in the box afterwards shows that nothing of the album
    // was applied.
    album.Settings.ThumbColumns = 9;
    album.Published = QDateTime::currentDateTime();
    MustMakeFolder(dest);
    TAlbumStore().Write(album);
    // Album and history are both written before the window is made, so that it finds them as a
    // later start would, without a run.
    WriteRegistryList(kDestFoldersKey, {dest}, kDestFoldersHighIndex);

    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    Env().Answer = mrCancel;
    ui->cbxDestFolder->setFocus();
    ui->cbxDestFolder->lineEdit()->setText(dest);  // a text of the history, typed
    QTest::keyClick(ui->cbxDestFolder->lineEdit(), Qt::Key_Return);
    // A text equal to a history entry could count both as typed and as picked; one message shows
    // that the choice asked once.
    QCOMPARE(Env().Messages.size(), 1);
    QCOMPARE(ui->lvwPhotos->count(), 0);
    QCOMPARE(ui->edtThumbColumns->Value(), 3);

    Env().ClearRecords();
    // Just one of the album's two photos, so a load or a merge would show in the captions.
    ui->lvwPhotos->addItems({photos[1]});
    // The box is emptied first so that picking the entry is a change of its text.
    ui->cbxDestFolder->setEditText(QString());
    PickFromHistory(*ui->cbxDestFolder, 0);
    QCOMPARE(MessageTexts(), QStringList());
    QCOMPARE(PhotoCaptions(*window), QStringList{photos[1]});
    QCOMPARE(ui->edtThumbColumns->Value(), 3);
  }

  void missingPhotosAreListedAndKeptInTheAlbum_data() {
    QTest::addColumn<bool>("loadOthers");
    QTest::newRow("load the others") << true;
    QTest::newRow("cancel") << false;
  }
  void missingPhotosAreListedAndKeptInTheAlbum() {
    QFETCH(bool, loadOthers);
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    // The missing photo is the middle one, so a later one would move up: without Dune.jpg,
    // Garden.jpg goes from third to second place, which is what the question warns of.
    const QStringList photos =
        CopyPhotos(root.filePath("photos"), {"Aqua.jpg", "Dune.jpg", "Garden.jpg"});
    const QString dest = root.filePath("gallery");
    {
      const auto window = NewWindow(folder.Path());
      window->Controls()->lvwPhotos->addItems(photos);
      window->Controls()->cbxDestFolder->setEditText(dest);
      window->Controls()->sbnPublish->click();
    }
    // The drive of the second photo is unplugged.
    QVERIFY(QFile::rename(photos[1], root.filePath("away.jpg")));
    // Drops what the publishing run recorded, leaving the question about the missing photo to be
    // counted alone.
    Env().ClearRecords();
    const auto window = NewWindow(folder.Path());
    Env().Answer = loadOthers ? mrYes : mrCancel;
    // dest is an absolute path, so the base folder "/" has no part in finding it.
    window->OpenPhotoFiles({dest}, "/");
    QCOMPARE(Env().Messages.size(), 1);
    QCOMPARE(Env().Messages[0].Type, mtConfirmation);
    QCOMPARE(Env().Messages[0].Text,
             "These photos of the album were not found:\r\n" + photos[1] +
                 "\r\n\r\nLoad the others? The photos after a missing one would take other "
                 "numbers in the gallery.");
    QCOMPARE(PhotoCaptions(*window),
             loadOthers ? QStringList({photos[0], photos[2]}) : QStringList());
    // The album keeps them until a run goes without them.
    QString notice;
    // Read afresh from the store: neither answer may shorten the stored list, even though one row
    // has loaded two of the three photos.
    QCOMPARE(TAlbumStore().Read(dest, {}, {}, notice)->Settings.Photos, photos);

    // Plugged in again, the album is whole.
    QVERIFY(QFile::rename(root.filePath("away.jpg"), photos[1]));
    Env().ClearRecords();
    // A new window with an empty list, since the earlier one holds two photos in the first row.
    const auto later = NewWindow(folder.Path());
    later->OpenPhotoFiles({dest}, "/");
    QCOMPARE(MessageTexts(), QStringList());
    QCOMPARE(PhotoCaptions(*later), photos);
  }

  void loadingNeverSwitchesLocationRemovalOff_data() {
    QTest::addColumn<bool>("windowOn");
    QTest::addColumn<bool>("albumOn");
    QTest::addColumn<bool>("after");
    // In these rows the box ends up on when the window or the album has it on: on with off gives
    // on, off with on gives on, off with off stays off.
    QTest::newRow("on, album off") << true << false << true;
    QTest::newRow("off, album on") << false << true << true;
    QTest::newRow("off, album off") << false << false << false;
  }
  void loadingNeverSwitchesLocationRemovalOff() {
    QFETCH(bool, windowOn);
    QFETCH(bool, albumOn);
    QFETCH(bool, after);
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    TAlbum album;
    album.Settings.DestFolder = root.path();
    album.Settings.Photos = CopyPhotos(root.filePath("photos"), {"Aqua.jpg"});
    album.Settings.StripLocation = albumOn;
    album.Published = QDateTime::currentDateTime();
    TAlbumStore().Write(album);
    // Stored before the window is made, because the window takes its starting state from it; the
    // check after that proves the row begins as it says.
    WriteRegistrySwitch(kMainKey, SwitchValueName(kStripLocationSetting), windowOn);
    const auto window = NewWindow(folder.Path());
    QCOMPARE(window->Controls()->cbxStripLocation->isChecked(), windowOn);
    window->OpenPhotoFiles({root.path()}, "/");
    // Shows that the album was loaded; otherwise a box left untouched would pass the rows where
    // windowOn equals after.
    QCOMPARE(window->Controls()->lvwPhotos->count(), 1);
    QCOMPARE(window->Controls()->cbxStripLocation->isChecked(), after);
  }

  // A folder without an album gives its photos, as a dropped folder does, and so does a
  // folder given together with photos.
  void folderArgumentsWithoutAnAlbumAddTheirPhotos() {
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    // Dune.jpg is copied first, but a folder gives its photos in name order, so photos[1],
    // Aqua.jpg, is expected before photos[0].
    const QStringList photos = CopyPhotos(root.filePath("photos"), {"Dune.jpg", "Aqua.jpg"});
    // Must be passed over without a message.
    MustWrite(root.filePath("photos/notes.txt"), "not a photo");
    const QString single = CopyPhotos(root.filePath("single"), {"Garden.jpg"}).first();
    {
      const auto window = NewWindow(folder.Path());
      window->OpenPhotoFiles({"photos"}, root.path());
      QCOMPARE(PhotoCaptions(*window), QStringList({photos[1], photos[0]}));
      QCOMPARE(MessageTexts(), QStringList());
    }
    // The folder has an album; given with a photo, it is a folder of photos all the same.
    TAlbum album;
    album.Settings.DestFolder = root.filePath("photos");
    // The album names only the photo outside the folder, so loading it would give a list of one
    // instead of the three expected.
    album.Settings.Photos = {single};
    album.Published = QDateTime::currentDateTime();
    TAlbumStore().Write(album);
    const auto window = NewWindow(folder.Path());
    window->OpenPhotoFiles({single, "photos"}, root.path());
    // The arguments keep their order, and the folder's photos stand in its place, sorted by name.
    QCOMPARE(PhotoCaptions(*window), QStringList({single, photos[1], photos[0]}));
    QCOMPARE(MessageTexts(), QStringList());
  }

  void damagedAlbumIsSetAsideWithOneMessage() {
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    // Asked of the store, so that the test does not depend on how records are named. Nothing was
    // published yet, so the record's folder has to be made here.
    const QString record = TAlbumStore().FileFor(root.path());
    MustMakeFolder(QFileInfo(record).path());
    // JSON cut off inside its array, so it cannot be parsed.
    MustWrite(record, "{\"photos\": [");
    const auto window = NewWindow(folder.Path());
    window->Controls()->cbxDestFolder->lineEdit()->setText(root.path());
    QTest::keyClick(window->Controls()->cbxDestFolder->lineEdit(), Qt::Key_Return);
    QCOMPARE(Env().Messages.size(), 1);
    QCOMPARE(Env().Messages[0].Type, mtInformation);
    const QRegularExpression said(
        "^The stored album could not be read and was set aside as "
        "(.*\\.damaged-\\d{8}-\\d{6})\\.$");
    const auto match = said.match(Env().Messages[0].Text);
    QVERIFY2(match.hasMatch(), qPrintable(Env().Messages[0].Text));
    // The file set aside keeps the record's full path as the start of its name, so it lies beside
    // it; its bytes must be unchanged and the record itself gone.
    QCOMPARE(match.captured(1).left(record.size()), record);
    QCOMPARE(FileBytes(match.captured(1)), QByteArray("{\"photos\": ["));
    QVERIFY(!QFile::exists(record));
    QCOMPARE(window->Controls()->lvwPhotos->count(), 0);
  }

  // An album's scheme is one the list holds, as it is spelt: one that leads out of the schemes
  // folder is set aside when the album is read, and one gone while the question was open is
  // set aside when the album is applied; each is said once and the list's choice stays.
  void albumSchemeNotInTheListIsSetAside_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("goneWhileAsked");
    QTest::newRow("up and out") << "../../../../../../../../../etc/hostname" << false;
    // This file does exist in the schemes folder made below, so being there is not enough: the
    // list has to show it.
    QTest::newRow("hidden") << ".hidden.css" << false;
    QTest::newRow("another case") << "B.css" << false;
    QTest::newRow("gone while asked") << "b.css" << true;
  }
  void albumSchemeNotInTheListIsSetAside() {
    QFETCH(QString, scheme);
    QFETCH(bool, goneWhileAsked);
    QTemporaryDir root;
    const TProgramFolder folder({"a.css", "b.css", ".hidden.css"});
    const QString dest = root.filePath("gallery");
    MustMakeFolder(dest);
    TAlbum album;
    album.Settings.DestFolder = dest;
    album.Settings.Photos = CopyPhotos(root.filePath("photos"), {"Aqua.jpg"});
    album.Settings.SchemeName = scheme;
    album.Published = QDateTime::currentDateTime();
    TAlbumStore().Write(album);
    TWindowServices services = Env().Services();
    // The original function is taken out before it is replaced, so the wrapper can still record
    // and answer through it.
    const auto ask = services.MsgDialog;
    services.MsgDialog = [&](QWidget* Parent, const QString& Text, TMsgDlgType Type) {
      // The question comes after the album was read and before it is applied. Removing the file at
      // this moment lets the scheme pass the first check and fail the second.
      if (goneWhileAsked && Type == mtConfirmation) folder.RemoveScheme("b.css");
      return ask(Parent, Text, Type);
    };
    const auto window = NewWindow(folder.Path(), services);
    window->Controls()->cbxDestFolder->lineEdit()->setText(dest);
    QTest::keyClick(window->Controls()->cbxDestFolder->lineEdit(), Qt::Key_Return);
    const QStringList said = MessageTexts();
    // Both cases give two messages but in opposite order: a name refused while reading is reported
    // before the question, a scheme found gone while applying after it.
    QCOMPARE(said.size(), 2);
    if (goneWhileAsked) {
      QVERIFY2(QRegularExpression(kLoadQuestion).match(said[0]).hasMatch(), qPrintable(said[0]));
      QCOMPARE(said[1],
               "The album's colour scheme b.css is not in the schemes folder; it was set aside.");
    } else {
      QCOMPARE(said[0], "The stored album " + TAlbumStore().FileFor(dest) + " holds \"" + scheme +
                            "\" for scheme, which is not the name of a file in the schemes "
                            "folder; it was set aside.");
      QVERIFY2(QRegularExpression(kLoadQuestion).match(said[1]).hasMatch(), qPrintable(said[1]));
    }
    QCOMPARE(window->Controls()->cbxSchemes->currentText(), QString("a.css"));
    // Setting the scheme aside does not stop the rest of the album from loading.
    QCOMPARE(PhotoCaptions(*window), album.Settings.Photos);
  }

  void resultLineSaysHowTheRunEnded() {
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    const QStringList photos =
        CopyPhotos(root.filePath("photos"), {"Aqua.jpg", "Dune.jpg", "Garden.jpg"});
    const QString dest = root.filePath("gallery");
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    QLabel* result = ui->lblResult;
    // In the bottom row, between About and Publish.
    QCOMPARE(result->geometry(), QRect(92, 368, 240, 25));
    // QRect::right() is the last column inside the rectangle, for the label 92 + 240 - 1 = 331, so
    // "less than" means that the neighbours share no column.
    QVERIFY(ui->sbnAbout->geometry().right() < result->x());
    QVERIFY(result->geometry().right() < ui->sbnPublish->x());
    QCOMPARE(result->text(), QString());

    ui->lvwPhotos->addItems({photos[0]});
    ui->cbxDestFolder->setEditText(dest);
    ui->sbnPublish->click();
    QCOMPARE(window->RunResult(), QString("1 photo published, 1 made"));
    QCOMPARE(result->toolTip(),
             "Gallery: " + dest + "\nImages made for 1 photo, 0 unchanged, 0 damaged");
    QCOMPARE(window->size(), QSize(512, 400));
    QVERIFY(result->isVisible());
    // QPixmap::save does not create folders.
    QDir().mkpath(QStringLiteral(LARKSPAN_BUILD_DIR "/screenshots"));
    QVERIFY(window->grab().save(QStringLiteral(LARKSPAN_BUILD_DIR "/screenshots/main-result.png")));

    // The list or a setting changing clears it.
    ui->lvwPhotos->addItems({photos[1], photos[2]});
    QCOMPARE(window->RunResult(), QString());
    ui->sbnPublish->click();
    // "Published" counts the whole list, "made" the photos that needed images: the first was done
    // by the run before, so 3 and 2.
    QCOMPARE(window->RunResult(), QString("3 photos published, 2 made"));
    QCOMPARE(result->toolTip(),
             "Gallery: " + dest + "\nImages made for 2 photos, 1 unchanged, 0 damaged");
    // Run in this order on the same window, and their effects on the boxes pile up from round to
    // round.
    const std::function<void()> changes[] = {
        [&] { QTest::keyClick(ui->edtThumbWidth, Qt::Key_1); },
        // The location box first: Resize on disables it.
        [&] { ui->cbxStripLocation->click(); },
        [&] { ui->cbxResizePhotos->click(); },
        [&] { ui->cbxDestFolder->setEditText(dest + "/"); },
        [&] { MoveItemDown(*window); },
    };
    for (const auto& change : changes) {
      // Takes back the "/" that one of the changes adds. It comes before the run, because a change
      // of the folder would clear the result.
      ui->cbxDestFolder->setEditText(dest);
      ui->sbnPublish->click();
      // There must be a result first, or finding none after the change would prove nothing.
      QVERIFY(!window->RunResult().isEmpty());
      change();
      QCOMPARE(window->RunResult(), QString());
      QCOMPARE(result->toolTip(), QString());
    }

    // Cancelled: how far it got.
    ui->sbnRecreateThumbs->click();  // after the change of a moment ago
    // Set before the click, as the run does not return until it ends; the timer fires during it,
    // when the progress window exists.
    QTimer::singleShot(0, window.get(),
                       [&] { window->findChild<TfrmProgress*>()->btnCancel()->click(); });
    ui->sbnRecreateThumbs->click();
    // How far the run gets depends on timing, so 0, 1 and 2 are all accepted, but not 3, which
    // would be a complete run.
    const QRegularExpression cancelled("^Cancelled after photo (\\d) of 3$");
    const auto match = cancelled.match(window->RunResult());
    QVERIFY2(match.hasMatch(), qPrintable(window->RunResult()));
    QVERIFY(match.captured(1).toInt() < 3);
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
  }

  // The run's result stands when its album cannot be stored; the user is told.
  void albumThatCannotBeStoredIsReported() {
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    // A plain file stands where the data folder should be, so no folder for the album can be made
    // under it.
    MustWrite(root.filePath("file"), "not a folder");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("file")));
    const auto window = NewWindow(folder.Path());
    window->Controls()->lvwPhotos->addItems(CopyPhotos(root.filePath("photos"), {"Aqua.jpg"}));
    window->Controls()->cbxDestFolder->setEditText(root.filePath("gallery"));
    window->Controls()->sbnPublish->click();
    // Put back before the checks, since a failed one returns at once and would leave the variable
    // changed for the tests that follow.
    qputenv("XDG_DATA_HOME", data);
    // The first message is the run's own, the second tells of the album.
    QCOMPARE(MessageTexts().size(), 2);
    QVERIFY2(MessageTexts()[1].startsWith("The album could not be stored: Cannot create file "),
             qPrintable(MessageTexts()[1]));
    QCOMPARE(window->RunResult(), QString("1 photo published, 1 made"));
    QCOMPARE(Env().Opened.size(), 1);
  }

  // Albums leave the stored settings as they were: the same values, no others.
  void storedSettingsKeepTheirLayout() {
    QTemporaryDir root;
    const TProgramFolder folder({"a.css"});
    {
      const auto window = NewWindow(folder.Path());
      window->Controls()->lvwPhotos->addItems(CopyPhotos(root.filePath("photos"), {"Aqua.jpg"}));
      window->Controls()->cbxDestFolder->setEditText(root.filePath("gallery"));
      window->Controls()->sbnPublish->click();
    }
    // Opened after the window is gone, so the file holds what the window leaves behind at its end.
    // allKeys() gives sorted names, and the exact list also catches a value added for albums.
    QSettings stored(Env().SettingsFile(), QSettings::IniFormat);
    QCOMPARE(stored.allKeys(),
             QStringList({"LastDestFolders/0", "LastOpenFolder", "StripLocation"}));
    QCOMPARE(stored.value("LastDestFolders/0").toString(), root.filePath("gallery"));
    // Looks in the folder that holds the gallery: the albums must not be stored beside it.
    QVERIFY(!QFileInfo(root.filePath("gallery")).dir().entryList().contains("albums"));
  }

 private:
  static void MoveItemDown(TfrmMain& Window) {
    // Needs at least two photos in the list; with one, the row has nowhere to go and nothing
    // changes.
    Window.Controls()->lvwPhotos->SelectRow(0);
    Window.MoveSelectedPhoto(1);
  }
};

}  // namespace larkspan::test

// Makes main(), which creates the application object and runs the private slots. As the class with
// Q_OBJECT is in a source file, its moc output has to be included here, after the class.
QTEST_MAIN(larkspan::test::AlbumGuiTest)
#include "AlbumGuiTest.moc"
