// The main window: start state, layout, the enabling rule, the publishing buttons and the
// destination history, the colour schemes, the About box and the error guard.

#include <sys/stat.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <new>
#include <stdexcept>

#include "AppTestHelpers.h"
#include "app/AboutForm.h"
#include "app/Anchors.h"
#include "app/ErrorGuard.h"
#include "app/FormControls.h"
#include "app/RegLib.h"
#include "app/SettingControls.h"
#include "publish/ProgramInfo.h"
#include "publish/SettingsTable.h"
#include "widgets/EditLib.h"
#include "widgets/PathDialog.h"

namespace larkspan::test {

namespace {

// The window's controls bound to Setting by the form.
QList<QWidget*> BoundControls(const TfrmMain& Window, const QString& Setting) {
  // Searches the whole widget tree below the window, since findChildren descends recursively. A
  // widget that lacks the property gives an empty string, so Setting must be a non-empty name, or
  // the widgets without a setting would match as well.
  QList<QWidget*> bound;
  for (QWidget* control : Window.findChildren<QWidget*>())
    if (control->property(kSettingProperty).toString() == Setting) bound << control;
  return bound;
}

}  // namespace

// Each slot builds its own program folder and window, so no window state passes from one test to
// the next; the common part is Env(), which records messages, errors and opened addresses. The
// folder is declared before the window throughout, and C++ destroys locals in reverse, so the
// folder outlives the window that uses it. A slot named with _data supplies the rows for the slot
// of the same name. Private helpers stand after the slots section, because Qt Test would run an
// argument-free slot as a test.
class MainFormGuiTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the first test, while init runs again before each test function and each of
  // its data rows. The exact counts of Env() records below rely on that fresh start.
  void initTestCase() { Env().SetUpTestCase(); }
  void init() { Env().StartTest(); }

  void startState() {
    // The stored list has to be written before the window is built, because the history is
    // expected to be there as soon as the constructor is done.
    WriteRegistryList(kDestFoldersKey, {"/stored/one", "/stored/two"}, kDestFoldersHighIndex);
    // The names are given out of order to show that the list is sorted, and c.txt shows that the
    // extension does not filter it. The first sorted entry, A.css, is then the choice a run would
    // take.
    const TProgramFolder folder({"b.css", "A.css", "c.txt"});
    const auto window = NewWindow(folder.Path());
    const Ui::TfrmMain* ui = window->Controls();
    QCOMPARE(ui->PageControl->currentIndex(), 0);
    QCOMPARE(ui->PageControl->tabText(0), QString("Photos"));
    QCOMPARE(ui->PageControl->tabText(1), QString("Settings"));
    QCOMPARE(ui->lvwPhotos->count(), 0);
    // A stored history fills only the drop-down list. The edit starts blank, so the user has to
    // choose or type a destination.
    QCOMPARE(ui->cbxDestFolder->currentText(), QString());
    QCOMPARE(History(*window), QStringList({"/stored/one", "/stored/two"}));
    QCOMPARE(Items(ui->cbxSchemes), QStringList({"A.css", "b.css", "c.txt"}));
    QCOMPARE(ui->cbxSchemes->currentText(), QString("A.css"));
    QCOMPARE(window->PublishOptions(pmPublish).SchemeName, QString("A.css"));
    QVERIFY(Env().Errors.isEmpty());
  }

  void startWithoutSchemes_data() {
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("empty schemes folder") << true;
    QTest::newRow("no schemes folder") << false;
  }
  // Having no schemes is a valid start: the list is empty, the index is -1 and the run gets an
  // empty scheme name, with no error shown. The folder must be removed before the window is built,
  // or both rows would test the same thing.
  void startWithoutSchemes() {
    QFETCH(bool, folderExists);
    const TProgramFolder folder({});
    if (!folderExists) QDir(folder.SchemesPath()).removeRecursively();
    const auto window = NewWindow(folder.Path());
    QCOMPARE(window->Controls()->cbxSchemes->count(), 0);
    QCOMPARE(window->Controls()->cbxSchemes->currentIndex(), -1);
    QCOMPARE(window->PublishOptions(pmPublish).SchemeName, QString());
    QVERIFY(Env().Errors.isEmpty());
  }

  void windowFrame() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    QCOMPARE(window->objectName(), QString("frmMain"));
    QCOMPARE(window->windowTitle(), QString("Larkspan Publisher"));
    QCOMPARE(window->size(), QSize(512, 400));
    // Equal minimum and maximum sizes are what make the window fixed, so 512 by 400 is its only
    // size. The absolute places in the layout table depend on this.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(window->font().pixelSize(), 11);
    const QRect screen = window->screen()->availableGeometry();
    // Centred before the frame is known: off by the frame's width at most.
    QVERIFY(qAbs(window->frameGeometry().center().x() - screen.center().x()) <= 3);
    QVERIFY(qAbs(window->frameGeometry().center().y() - screen.center().y()) <= 3);
  }

  // The number edits' place and enabling; what they hold comes from the settings table.
  void naturalEdits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("thumb width") << "edtThumbWidth" << true;
    QTest::newRow("thumb height") << "edtThumbHeight" << true;
    QTest::newRow("thumb quality") << "edtThumbQuality" << true;
    QTest::newRow("photo width") << "edtPhotoWidth" << false;  // Resize is off
    QTest::newRow("photo height") << "edtPhotoHeight" << false;
    QTest::newRow("photo quality") << "edtPhotoQuality" << false;
    QTest::newRow("columns") << "edtThumbColumns" << true;
  }
  void naturalEdits() {
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    // The lookup needs both the object name and the TNaturalEdit type. It gives null if either is
    // different, so the check on the next line must come before the edit is used.
    const auto* edit = window->findChild<TNaturalEdit*>(name);
    QVERIFY(edit);
    QCOMPARE(edit->isEnabled(), enabled);
    QCOMPARE(edit->size(), QSize(50, 20));
  }

  // Every setting of the gallery has one control, which takes the table's limits and default:
  // the window and the command line agree on every number.
  void controlsTakeTheTable_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("value");
    // Rows come from the settings tables themselves, so a gallery setting added there gets a row
    // here without any edit. It then fails until the window has a control bound to it.
    for (const TNumberField& field : NumberFields()) {
      if (field.Scope != ssGallery) continue;
      const TNumberSetting& s = field.Setting;
      QTest::newRow(s.Name) << QString(s.Name) << true << s.Min << s.Max << s.Default;
    }
    // A switch fills the same five columns as a number: the limits 0 and 1 are only placeholders,
    // and the default travels as an int. The test reads just the last column for it.
    for (const TSwitchField& field : SwitchFields()) {
      if (field.Scope != ssGallery) continue;
      QTest::newRow(field.Setting.Name)
          << QString(field.Setting.Name) << false << 0 << 1 << int(field.Setting.Default);
    }
  }
  void controlsTakeTheTable() {
    QFETCH(QString, setting);
    QFETCH(bool, isNumber);
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, value);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    const QList<QWidget*> bound = BoundControls(*window, setting);
    // Exactly one: none would leave the setting without a control, and two could disagree about
    // its value. The check also guards the call to first(), which must not be made on an empty
    // list.
    QCOMPARE(bound.size(), 1);
    if (!isNumber) {
      const auto* box = qobject_cast<QCheckBox*>(bound.first());
      QVERIFY(box);
      QCOMPARE(int(box->isChecked()), value);
      return;
    }
    const auto* edit = qobject_cast<TNaturalEdit*>(bound.first());
    QVERIFY(edit);
    QCOMPARE(edit->MinValue(), minValue);
    QCOMPARE(edit->MaxValue(), maxValue);
    QCOMPARE(edit->Value(), value);
    QCOMPARE(edit->text(), QString::number(value));
    // The length limit follows from the digits of the maximum: a limit of 2000, for instance,
    // would need 4 characters. A shorter one would stop the user from typing an allowed number.
    QCOMPARE(edit->maxLength(), QString::number(maxValue).size());  // the largest number fits
  }

  // Each control reaches its own field of the run's options and no other.
  void everySettingReachesTheRun_data() {
    QTest::addColumn<QString>("setting");
    for (const TNumberField& field : NumberFields())
      if (field.Scope == ssGallery) QTest::newRow(field.Setting.Name) << field.Setting.Name;
    for (const TSwitchField& field : SwitchFields())
      if (field.Scope == ssGallery) QTest::newRow(field.Setting.Name) << field.Setting.Name;
  }
  void everySettingReachesTheRun() {
    QFETCH(QString, setting);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    // The expectation is a snapshot from the same window before the change. Only the one field is
    // altered in it, so the comparison at the end also catches a control that writes into a
    // neighbouring field.
    TPublishOptions expected = window->PublishOptions(pmPublish);
    const QList<QWidget*> bound = BoundControls(*window, setting);
    QCOMPARE(bound.size(), 1);
    for (const TNumberField& field : NumberFields()) {
      if (setting != field.Setting.Name) continue;
      // Picks a legal value that differs from the default, as otherwise a control that reaches
      // nothing would pass. A default of 80 in 1 to 100 becomes 100; a default of 100 is already
      // the maximum, so it becomes 1.
      const int changed =
          field.Setting.Default < field.Setting.Max ? field.Setting.Max : field.Setting.Min;
      qobject_cast<TNaturalEdit*>(bound.first())->setValue(changed);
      // Field is a pointer to member, so the table itself says which member of the options the
      // setting belongs to. No second list of names has to be kept in step here.
      expected.*field.Field = changed;
    }
    for (const TSwitchField& field : SwitchFields()) {
      if (setting != field.Setting.Name) continue;
      qobject_cast<QCheckBox*>(bound.first())->setChecked(!field.Setting.Default);
      expected.*field.Field = !field.Setting.Default;
    }
    const TPublishOptions run = window->PublishOptions(pmPublish);
    // Compares the fields of all scopes, not just the gallery ones, so a control that leaks into
    // an option the window does not offer is caught too.
    for (const TNumberField& field : NumberFields())
      QCOMPARE(run.*field.Field, expected.*field.Field);
    for (const TSwitchField& field : SwitchFields())
      QCOMPARE(run.*field.Field, expected.*field.Field);
  }

  // The form's other settings start as the table says, and a run from the untouched window
  // takes the table's defaults for everything the window has no control for.
  void otherSettingsStartAsTheTableSays() {
    const TProgramFolder folder({"b.css", "A.css"});
    const auto window = NewWindow(folder.Path());
    QCOMPARE(window->Controls()->cbxResizePhotos->isChecked(), kResizePhotosSetting.Default);
    QCOMPARE(window->Controls()->cbxStripLocation->isChecked(), kStripLocationSetting.Default);
    // The scheme has no fixed default: the window and FirstSchemeName must agree on which file in
    // the folder comes first.
    QCOMPARE(window->Controls()->cbxSchemes->currentText(), FirstSchemeName(folder.SchemesPath()));
    const TPublishOptions options = window->PublishOptions(pmPublish);
    QCOMPARE(options.Jobs, JobsSetting().Default);
    QCOMPARE(options.MakingMemoryBudget, TPublishOptions::kMakingMemoryBudget);
    QCOMPARE(options.StripLocation, kStripLocationSetting.Default);
    QCOMPARE(options.SkipUnreadable, kSkipUnreadableSetting.Default);  // the window asks instead
  }

  // A run takes the controls as they are when its button is clicked, limits applied.
  void settingsReachTheRun() {
    const TProgramFolder folder({"one.css", "two.css"});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    // setText puts in the text without the checks that apply to typing, so the edits hold values
    // outside their limits. The limits must then be applied when the options are read.
    ui->edtThumbWidth->setText("5");        // below the minimum
    ui->edtThumbQuality->setText("12345");  // above the maximum
    // An empty edit counts as below the range and gives the minimum, not the default, as the check
    // of ThumbColumns shows.
    ui->edtThumbColumns->setText("");
    ui->edtPhotoHeight->setText("480");
    ui->cbxStripLocation->click();  // before Resize, which disables it
    ui->cbxResizePhotos->click();
    ui->cbxSchemes->setCurrentIndex(1);
    ui->lvwPhotos->addItems({"/photos/b.jpg", "/photos/a.bmp"});
    ui->cbxDestFolder->setEditText(" /gallery ");
    const TPublishOptions options = window->PublishOptions(pmOverwriteThumbs);
    QCOMPARE(options.PublishMode, pmOverwriteThumbs);
    QCOMPARE(options.ThumbWidth, kThumbWidthSetting.Min);
    QCOMPARE(options.ThumbHeight, kThumbHeightSetting.Default);
    QCOMPARE(options.ThumbQuality, kThumbQualitySetting.Max);
    QCOMPARE(options.ThumbColumns, kThumbColumnsSetting.Min);
    QVERIFY(options.ResizePhotos);
    // The tick set earlier still reaches the run although Resize has disabled the box since.
    // Disabling a control does not clear what it holds.
    QVERIFY(options.StripLocation);
    QCOMPARE(options.PhotoWidth, kPhotoWidthSetting.Default);
    QCOMPARE(options.PhotoHeight, 480);
    QCOMPARE(options.PhotoQuality, kPhotoQualitySetting.Default);
    QCOMPARE(options.SchemeName, QString("two.css"));
    // The photos keep the order of the list and are not sorted: b.jpg stays before a.bmp.
    QCOMPARE(options.Photos, QStringList({"/photos/b.jpg", "/photos/a.bmp"}));
    // The blanks around the destination are passed on unchanged. Anything that reads DestFolder
    // from these options gets the raw text of the edit.
    QCOMPARE(options.DestFolder, QString(" /gallery "));
    QCOMPARE(options.ProgramFolder, folder.Path());
  }

  // A setting the run rejects is brought to the front: the photo list on its page, the
  // destination on the Settings page with the focus in it.
  void wrongSettingIsShown_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("startPage");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("destFocused");
    // Each row starts on the page that is not expected, so the final page can only come from
    // ShowWrongSetting.
    QTest::newRow("photo list") << int(sfPhotoList) << 1 << 0 << false;
    QTest::newRow("destination") << int(sfDestFolder) << 0 << 1 << true;
  }
  void wrongSettingIsShown() {
    QFETCH(int, field);
    QFETCH(int, startPage);
    QFETCH(int, page);
    QFETCH(bool, destFocused);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    // A widget reports hasFocus only while its window is the active one, so the window is shown
    // and waited for before the focus is tested.
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    Ui::TfrmMain* ui = window->Controls();
    ui->PageControl->setCurrentIndex(startPage);
    window->ShowWrongSetting(static_cast<TSettingField>(field));
    QCOMPARE(ui->PageControl->currentIndex(), page);
    if (destFocused) QTRY_VERIFY_WITH_TIMEOUT(ui->cbxDestFolder->hasFocus(), kHangGuardMs);
  }

  // Places of the layout table, in the parent's client area.
  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    // A row gives the object name, the place relative to the parent, and the caption. A width and
    // height of 0 mean that only the corner is checked. The places depend on each other: Publish
    // ends at 341 + 80 = 421, for example, which leaves 4 pixels before Close at 425.
    const auto row = [](const char* name, QRect place, const char* caption) {
      QTest::newRow(name) << QString(name) << place << QString(caption);
    };
    row("sbnAbout", {5, 368, 80, 25}, "About");
    row("sbnAdv", {92, 368, 80, 25}, "Search");
    row("sbnPublish", {341, 368, 80, 25}, "Publish");
    row("sbnClose", {425, 368, 80, 25}, "Close");
    row("pnlClient", {0, 0, 512, 361}, "");
    row("PageControl", {3, 3, 506, 355}, "");
    row("sbnAddPhotos", {344, 6, 70, 24}, "Add...");
    row("sbnClearPhotos", {419, 6, 70, 24}, "Clear");
    row("pbxPreview", {342, 56, 150, 189}, "");
    row("GroupBox1", {8, 8, 157, 141}, " Thumbnails ");
    row("sbnRecreateThumbs", {15, 106, 120, 24}, "Overwrite thumbnails");
    row("GroupBox2", {8, 156, 157, 164}, " Photos ");
    row("cbxResizePhotos", {14, 20, 84, 17}, "Resize");
    row("sbnRecreatePhotos", {15, 129, 120, 24}, "Overwrite photos");
    row("GroupBox3", {180, 8, 309, 212}, " HTML Pages ");
    row("cbxSchemes", {114, 52, 175, 21}, "");
    row("lblSchemesNote", {114, 88, 187, 33},
        "Colors schemes are stored in CSS files. You can edit it, or create new.");
    row("sbnOpenSchemes", {114, 128, 117, 24}, "Open schemes folder");
    row("cbxStripLocation", {16, 176, 277, 17}, "Remove where photos were taken from the copies");
    row("GroupBox4", {180, 227, 309, 93}, " Destination folder ");
    row("cbxDestFolder", {16, 24, 277, 21}, "");
    row("sbnSelectDestination", {220, 56, 73, 24}, "Select");
    // Labels fit their text; only their corner is laid out.
    row("lblThumbWidth", {16, 24, 0, 0}, "Max width");
    row("lblThumbHeight", {16, 52, 0, 0}, "Max height");
    row("lblThumbQuality", {16, 80, 0, 0}, "Quality");
    row("lblPhotoWidth", {16, 47, 0, 0}, "Max width");
    row("lblPhotoHeight", {16, 75, 0, 0}, "Max height");
    row("lblPhotoQuality", {16, 103, 0, 0}, "Quality");
    row("lblThumbColumns", {16, 28, 0, 0}, "Thumbnail columns");
    row("lblSchemes", {16, 56, 0, 0}, "Colors scheme");
  }
  void layout() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    const QWidget* control = window->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // A zero size makes the rectangle empty, which selects the label rule: the corner must match
    // and the width must be at least what the text asks for. An exact size would depend on the
    // font of the machine.
    if (place.isEmpty()) {
      QCOMPARE(control->pos(), place.topLeft());
      QVERIFY(control->width() >= control->sizeHint().width());
    } else {
      QCOMPARE(control->geometry(), place);
    }
    // Controls without a caption give a null string here, which compares equal to the empty string
    // of the table.
    QCOMPARE(CaptionOf(control), caption);
  }

  // Every caption ends at least 4 pixels before the control it names, and shows whole.
  void captionsClearOfTheirControls_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("control");
    const auto row = [](const char* caption, const char* control) {
      QTest::newRow(caption) << QString(caption) << QString(control);
    };
    row("lblThumbWidth", "edtThumbWidth");
    row("lblThumbHeight", "edtThumbHeight");
    row("lblThumbQuality", "edtThumbQuality");
    row("lblPhotoWidth", "edtPhotoWidth");
    row("lblPhotoHeight", "edtPhotoHeight");
    row("lblPhotoQuality", "edtPhotoQuality");
    row("lblThumbColumns", "edtThumbColumns");
    row("lblSchemes", "cbxSchemes");
    row("About Label2", "Label5");
    row("About Label3", "lblSiteUrl");
  }
  void captionsClearOfTheirControls() {
    QFETCH(QString, caption);
    QFETCH(QString, control);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    // One check serves both windows. A failing macro inside it returns from this lambda only, so
    // the timer code below still goes on to close the About box and the test cannot hang there.
    const auto check = [&](const QWidget& Window) {
      // The prefix tells which window to look in and is cut off to get the object name: dropping
      // the 6 characters of "About " turns "About Label2" into "Label2".
      const QString name = caption.startsWith("About ") ? caption.mid(6) : caption;
      const auto* label = Window.findChild<QLabel*>(name);
      const QWidget* next = Window.findChild<QWidget*>(control);
      QVERIFY(label && next);
      const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
      QVERIFY2(label->width() >= textWidth, qPrintable(QString::number(label->width())));
      // Measured from the end of the text, not from the label's edge, as a label may be wider than
      // its text. With x at 16, a text of 50 and the control at 73, the gap is 73 - 66 = 7. Both x
      // values are relative to a parent, so the two widgets must share one.
      const int gap = next->x() - (label->x() + textWidth);
      QVERIFY2(gap >= 4, qPrintable(QString("%1 px").arg(gap)));
    };
    if (!caption.startsWith("About ")) {
      check(*window);
      return;
    }
    // The click on About blocks until the box closes, so the check must be queued beforehand; it
    // runs inside the box's own event loop. The flag proves that it ran, since otherwise a box
    // that never opened would pass unnoticed.
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* about = qobject_cast<TfrmAbout*>(QApplication::activeModalWidget());
      QVERIFY(about);
      seen = true;
      check(*about);
      about->reject();
    });
    window->Controls()->sbnAbout->click();
    QVERIFY(seen);
  }

  // An anchored edge keeps its distance to the same edge of the parent. At the start the child is
  // 200 - 40 = 160 from the right and 100 - 60 = 40 from the bottom, so with right,bottom it moves
  // to x = 300 - 160 - 30 = 110 and y = 150 - 40 - 40 = 70. Anchored on both sides it stretches by
  // the growth instead: 30 + 100 = 130 wide and 40 + 50 = 90 high.
  void anchorsKeepTheirEdges_data() {
    QTest::addColumn<QString>("align");
    QTest::addColumn<QString>("anchors");
    QTest::addColumn<QRect>("after");  // laid out at 10,20 30x40 in 200x100, grown to 300x150
    QTest::newRow("default") << ""
                             << "left,top" << QRect(10, 20, 30, 40);
    QTest::newRow("right bottom") << ""
                                  << "right,bottom" << QRect(110, 70, 30, 40);
    QTest::newRow("left bottom") << ""
                                 << "left,bottom" << QRect(10, 70, 30, 40);
    QTest::newRow("all four") << ""
                              << "left,top,right,bottom" << QRect(10, 20, 130, 90);
    // Alignment replaces the laid out position: the child moves to the parent's edge and fills it
    // along that side. Only the thickness survives, 40 high for top and 30 wide for left; client
    // takes the whole area.
    QTest::newRow("align top") << "top"
                               << "" << QRect(0, 0, 300, 40);
    QTest::newRow("align left") << "left"
                                << "" << QRect(0, 0, 30, 150);
    QTest::newRow("align client") << "client"
                                  << "" << QRect(0, 0, 300, 150);
  }
  void anchorsKeepTheirEdges() {
    QFETCH(QString, align);
    QFETCH(QString, anchors);
    QFETCH(QRect, after);
    QWidget parent;
    parent.resize(200, 100);
    auto* child = new QWidget(&parent);
    // The design geometry and both properties are in place before Install, while the parent still
    // has its design size of 200 by 100. The distances to keep are defined by that state, so the
    // resize has to come last.
    child->setGeometry(10, 20, 30, 40);
    if (!align.isEmpty()) child->setProperty("align", align);
    child->setProperty("anchors", anchors);
    TAnchorKeeper::Install(&parent);
    parent.show();  // a hidden widget gets its resize events only when shown
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    parent.resize(300, 150);
    QCOMPARE(child->geometry(), after);
  }

  void photosPageLayout() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    const Ui::TfrmMain* ui = window->Controls();
    // The list fills the left of the page from top to bottom.
    QCOMPARE(ui->lvwPhotos->geometry(), QRect(0, 0, 333, ui->TabSheet1->height()));
    // isHidden asks about the button's own state, so the answer does not depend on whether the
    // window is on screen. The button still has its place and caption in the layout table.
    QVERIFY(ui->sbnAdv->isHidden());
    QCOMPARE(ui->sbnAdv->toolTip(), QString("Search of Software"));
    QVERIFY(ui->sbnPublish->font().bold());
    QVERIFY(!ui->cbxSchemes->isEditable());
    QVERIFY(ui->cbxDestFolder->isEditable());
    QCOMPARE(ui->lvwPhotos->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(ui->lvwPhotos->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(window->miDelete()->text(), QString("Delete"));
    QCOMPARE(window->miDelete()->shortcut(), QKeySequence(Qt::Key_Delete));
    QVERIFY(window->pmnPhotos()->actions().contains(window->miDelete()));
    // Without a focus policy, a click on a command leaves the focus in the list or the edit where
    // the user was working. The name prefix limits the rule to the form's own buttons, as Qt's tab
    // bar creates tool buttons of its own.
    for (const QToolButton* button : window->findChildren<QToolButton*>())
      if (button->objectName().startsWith("sbn")) QCOMPARE(button->focusPolicy(), Qt::NoFocus);
  }

  // Every command's key works from either page and with the focus in the list or in an
  // edit, pressing exactly its own button.
  void shortcuts_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("page");
    // Eight commands on two pages give 16 rows. Each command is tried on the page that does not
    // hold its button as well, where a shortcut tied to the button's visibility would fail.
    const QList<QPair<const char*, QKeySequence>> commands = {
        {"sbnAddPhotos", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"sbnClearPhotos", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)},
        {"sbnPublish", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"sbnClose", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"sbnAbout", QKeySequence(Qt::Key_F1)},
        {"sbnSelectDestination", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {"sbnRecreateThumbs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {"sbnRecreatePhotos", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
    };
    for (const auto& [button, keys] : commands)
      for (const int page : {0, 1})
        QTest::addRow("%s on page %d", button, page) << QString(button) << keys << page;
  }
  void shortcuts() {
    QFETCH(QString, button);
    QFETCH(QKeySequence, keys);
    QFETCH(int, page);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    // With a photo in the list and selected, both the list and the commands have something to act
    // on, and the Delete part of the clear key has a row it could wrongly remove.
    ui->lvwPhotos->addItem(FixturePath("bitmaps/rgb24.bmp"));
    ui->lvwPhotos->SelectRow(0);
    ui->PageControl->setCurrentIndex(page);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The focus where a user typing on that page has it: the list, or the destination edit.
    QWidget* focus = page == 0 ? static_cast<QWidget*>(ui->lvwPhotos) : ui->cbxDestFolder;
    focus->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(focus->hasFocus(), kHangGuardMs);
    Env().Answer = mrCancel;
    QList<std::pair<QToolButton*, std::shared_ptr<QSignalSpy>>> spies;
    // Every tool button is watched, not just the expected one, so a key that presses a second
    // button fails too. The spies are held through shared pointers because a QSignalSpy is a
    // QObject and cannot be copied into the list.
    for (QToolButton* b : window->findChildren<QToolButton*>())
      spies.append({b, std::make_shared<QSignalSpy>(b, &QAbstractButton::clicked)});
    // About and the folder picker are modal: close them as soon as they are up.
    QTimer::singleShot(0, [] {
      // For the commands that open no dialog the cast gives null and nothing happens. The timer
      // has to be queued before the key is sent, as a modal dialog would hold the key press until
      // it is closed.
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    });
    // The first chord of the sequence is split into key and modifiers, because keyClick takes them
    // apart. It is sent to the widget with the focus, so a list or edit that swallowed the key
    // would make the test fail.
    const QKeyCombination key = keys[0];
    QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    for (const auto& [b, spy] : spies)
      QVERIFY2(spy->count() == (b->objectName() == button ? 1 : 0), qPrintable(b->objectName()));
    // The tooltip tells the key; the caption stays.
    auto* pressed = window->findChild<QToolButton*>(button);
    QVERIFY2(pressed->toolTip().contains(keys.toString(QKeySequence::NativeText)),
             qPrintable(pressed->toolTip()));
    QVERIFY(pressed->toolTip().startsWith(pressed->text()));
    if (button == "sbnClose") QVERIFY(!window->isVisible());
    // The commands pressed here may leave questions or refusals in the shared records. This test
    // does not judge them, so they are dropped.
    Env().ClearRecords();
  }

  void resizeRule() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    const QList<QWidget*> ruled = {ui->edtPhotoWidth, ui->edtPhotoHeight, ui->edtPhotoQuality,
                                   ui->lblPhotoWidth, ui->lblPhotoHeight, ui->lblPhotoQuality};
    // The last pass returns to unchecked, which proves that the rule works in both directions and
    // not only from the start state.
    for (const bool checked : {false, true, false}) {
      // A click toggles, so it is made only when the state differs. In the first pass the box is
      // already off, and a click would turn it on.
      if (ui->cbxResizePhotos->isChecked() != checked) ui->cbxResizePhotos->click();
      for (const QWidget* control : ruled) QCOMPARE(control->isEnabled(), checked);
      QVERIFY(ui->sbnRecreatePhotos->isEnabled());
      // Resized photos carry no location: the box has nothing to remove then.
      QCOMPARE(ui->cbxStripLocation->isEnabled(), !checked);
    }
    // Its tooltip is rich text, which Qt wraps, instead of one line wider than the window.
    QVERIFY(Qt::mightBeRichText(ui->cbxStripLocation->toolTip()));
  }

  // The link takes the theme's link colour: a dark theme's stays readable.
  void aboutLinkColourFromThePalette() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    // The palette belongs to the whole application, so it is put back as soon as the box is built
    // and before any check can leave the function. The colour is read only after that, so the
    // label must hold the link colour itself. A label draws its text in the WindowText role, which
    // is why that role is compared.
    QApplication::setPalette(dark);
    const TfrmAbout about(window.get(), Env().Services());
    QApplication::setPalette(original);
    QCOMPARE(about.Controls()->lblSiteUrl->palette().color(QPalette::WindowText),
             QColor(0x8a, 0xb4, 0xf8));
  }

  void publishPutsTheDestinationOnTopEvenWhenRefused() {
    WriteRegistryList(kDestFoldersKey, {"/a", "/b"}, kDestFoldersHighIndex);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    // A photo is needed to get as far as the destination: with an empty list the run is refused
    // for its photos first, and the message and page checked below would be different.
    window->Controls()->lvwPhotos->addItem(FixturePath("bitmaps/rgb24.bmp"));
    window->Controls()->cbxDestFolder->setEditText("relative/gallery");
    window->Controls()->sbnPublish->click();
    // The text is remembered before the run judges it, so even a relative path that is refused
    // goes on top and pushes the stored entries down.
    QCOMPARE(History(*window), QStringList({"relative/gallery", "/a", "/b"}));
    QCOMPARE(window->Controls()->cbxDestFolder->currentText(), QString("relative/gallery"));
    QCOMPARE(Env().Messages.size(), 1);
    QVERIFY(Env().Messages[0].Text.startsWith("The destination folder is invalid."));
    QCOMPARE(window->Controls()->PageControl->currentIndex(), 1);
  }

  void overwriteButtonsLeaveTheHistory() {
    WriteRegistryList(kDestFoldersKey, {"/a"}, kDestFoldersHighIndex);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    // Both settings are wrong here, a relative folder and an empty photo list. The message names
    // the photos, so the photo list is checked before the destination.
    window->Controls()->cbxDestFolder->setEditText("relative");
    window->Controls()->sbnRecreateThumbs->click();
    window->Controls()->sbnRecreatePhotos->click();
    QCOMPARE(History(*window), QStringList({"/a"}));
    // Both runs were refused (no photos) and showed their message.
    QCOMPARE(Env().Messages.size(), 2);
    QCOMPARE(Env().Messages[0].Text, QString("Photos files are not selected."));
  }

  void historyKeepsOneEntryPerFolderIgnoringCase() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    QComboBox* dest = window->Controls()->cbxDestFolder;
    // The list goes through these states: Gallery; other, Gallery; Gallery, other; and last
    // /TMP/gallery, other. The final entry differs only in case, so it replaces the old spelling
    // instead of joining it. There are no photos, so the runs themselves are refused, which does
    // not affect the history.
    for (const char* typed : {"/tmp/Gallery", "/other", "/tmp/Gallery", "/TMP/gallery"}) {
      dest->setEditText(typed);
      window->Controls()->sbnPublish->click();
      QCOMPARE(dest->currentText(), QString(typed));
    }
    QCOMPARE(History(*window), QStringList({"/TMP/gallery", "/other"}));
    // Typed by hand, the text stays as typed.
    dest->setEditText("");
    // Setting the text directly would pass by the code that reacts to keys. Real key presses and
    // Enter are where the stored /TMP/gallery could be put in place of the typed spelling.
    dest->setFocus();
    QTest::keyClicks(dest, "/tmp/Gallery");
    QTest::keyClick(dest, Qt::Key_Return);
    window->Controls()->sbnPublish->click();
    QCOMPARE(History(*window), QStringList({"/tmp/Gallery", "/other"}));
    dest->setEditText("");
    window->RememberDestFolder();  // an empty text is not remembered
    QCOMPARE(History(*window), QStringList({"/tmp/Gallery", "/other"}));
  }

  // A typed destination is published into as typed: a longer folder of the history that
  // begins with it is offered in a list, never filled in; it is taken only when chosen there.
  // Enter and Ctrl+Return go through the window, as a desktop sends them: to the list first
  // while it is open.
  void typedDestinationIsPublishedAsTyped_data() {
    QTest::addColumn<QStringList>("keys");  // pressed after typing, before Ctrl+Return
    QTest::addColumn<bool>("takeOffer");
    QTest::newRow("typed, Enter") << QStringList{"Enter"} << false;
    QTest::newRow("list still open") << QStringList() << false;
    QTest::newRow("offer chosen with Down") << QStringList{"Down", "Enter"} << true;
  }
  void typedDestinationIsPublishedAsTyped() {
    QFETCH(QStringList, keys);
    QFETCH(bool, takeOffer);
    QTemporaryDir root;
    const QString typed = root.filePath("gallery");
    // The longer folder begins with the typed text, so it matches as a completion for every key
    // pressed. Neither folder exists on the disk, which lets the test tell later which of the two
    // was published into.
    const QString longer = typed + "-kbp";
    WriteRegistryList(kDestFoldersKey, {longer, "/other"}, kDestFoldersHighIndex);
    const TProgramFolder folder({"a.css"});
    const auto window = NewWindow(folder.Path());
    Ui::TfrmMain* ui = window->Controls();
    ui->lvwPhotos->addItem(FixturePath("bitmaps/rgb24.bmp"));
    ui->PageControl->setCurrentIndex(1);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    TComboBoxEx* dest = ui->cbxDestFolder;
    dest->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(dest->hasFocus(), kHangGuardMs);
    QTest::keyClicks(dest->lineEdit(), typed);
    // Offered in a list; without one, the completion fills the edit in.
    const QAbstractItemView* offers = dest->completer()->popup();
    QVERIFY(offers != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(offers->isVisible(), kHangGuardMs);
    QCOMPARE(dest->completer()->currentCompletion(), longer);
    for (const QString& key : keys)
      QTest::keyClick(window->windowHandle(), key == "Down" ? Qt::Key_Down : Qt::Key_Return);
    // Enter closes the list in the rows that press it. In the row without keys the list must still
    // be open here, so that Ctrl+Return is tried while the list gets the keys first.
    QCOMPARE(offers->isVisible(), keys.isEmpty());
    const QString published = takeOffer ? longer : typed;
    QCOMPARE(dest->currentText(), published);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    // The page opened and the file on the disk are both checked, since an address alone would not
    // prove that the run wrote the page into that folder.
    QCOMPARE(Env().Opened, QList<QUrl>({QUrl::fromLocalFile(published + "/index.html")}));
    QVERIFY(QFileInfo(published + "/index.html").isFile());
    // Just one of the two folders may have been created. A run that used the other text would
    // leave its folder behind even if the final address were right.
    QCOMPARE(QFileInfo::exists(typed), !takeOffer);
    QCOMPARE(QFileInfo::exists(longer), takeOffer);
    // One question only: the folder is new, so its creation is asked about, and the page found
    // above shows that the answer let the run go on.
    QCOMPARE(Env().Messages.size(), 1);
    QCOMPARE(Env().Messages[0].Text,
             QString("The destination folder %1 does not exist. Create?").arg(published));
    QCOMPARE(History(*window).first(), published);
  }

  void deleteKeyRemovesTheHighlightedHistoryEntry() {
    WriteRegistryList(kDestFoldersKey, {"/a", "/b", "/c"}, kDestFoldersHighIndex);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    TComboBoxEx* dest = window->Controls()->cbxDestFolder;
    dest->setEditText("/typed");
    dest->showPopup();
    QTRY_VERIFY_WITH_TIMEOUT(dest->DroppedDown(), kHangGuardMs);
    // Row 1 is /b. The key goes to the list's view, because the open list has the keyboard, and it
    // removes the highlighted entry without touching the typed text.
    dest->view()->setCurrentIndex(dest->model()->index(1, 0));
    QTest::keyClick(dest->view(), Qt::Key_Delete);
    QCOMPARE(History(*window), QStringList({"/a", "/c"}));
    QCOMPARE(dest->currentText(), QString("/typed"));
    dest->view()->setCurrentIndex(QModelIndex());  // nothing highlighted: nothing removed
    QTest::keyClick(dest->view(), Qt::Key_Delete);
    QCOMPARE(History(*window), QStringList({"/a", "/c"}));
    dest->hidePopup();
    QTRY_VERIFY_WITH_TIMEOUT(!dest->DroppedDown(), kHangGuardMs);
    // With the list closed, Delete edits the text.
    dest->setFocus();
    // With the cursor before the first character, Delete takes the slash and turns /typed into
    // typed. The unchanged history shows that the same key has no effect on the entries while the
    // list is closed.
    dest->lineEdit()->setCursorPosition(0);
    QTest::keyClick(dest, Qt::Key_Delete);
    QCOMPARE(dest->currentText(), QString("typed"));
    QCOMPARE(History(*window), QStringList({"/a", "/c"}));
  }

  void selectDestinationWithTheFolderPicker() {
    QTemporaryDir start, chosen;
    WriteRegistryList(kDestFoldersKey, {"/a"}, kDestFoldersHighIndex);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    QComboBox* dest = window->Controls()->cbxDestFolder;
    // Cancel is tried first because it must change nothing, so the OK pass still starts from the
    // stored history. The edit is set again in both passes, as it decides where the picker opens.
    for (const bool ok : {false, true}) {
      dest->setEditText(start.path());
      QString openedAt;
      QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<TfrmPathDialog*>(QApplication::activeModalWidget());
        QVERIFY(picker);
        QCOMPARE(window->PathDialog()->Title(), QString("Select a destination folder"));
        // The picker must come up at the folder in the edit. It may get there only after some
        // events, so the test waits before choosing another folder; otherwise a late start
        // position could overwrite the choice.
        QTRY_COMPARE_WITH_TIMEOUT(picker->ChosenPath(), start.path(), kHangGuardMs);
        picker->SelectFolder(chosen.path());
        (ok ? picker->btnOk() : picker->btnCancel())->click();
      });
      window->Controls()->sbnSelectDestination->click();
      if (ok) {
        QCOMPARE(dest->currentText(), chosen.path());
        QCOMPARE(History(*window), QStringList({chosen.path(), "/a"}));
      } else {
        QCOMPARE(dest->currentText(), start.path());
        QCOMPARE(History(*window), QStringList({"/a"}));
      }
    }
  }

  void schemeListFollowsTheFolder() {
    const TProgramFolder folder({"b.css", "a.css", ".hidden.css"});
    // A directory with a fitting name and a hidden file are both left out, so the list shows plain
    // visible files only.
    QDir(folder.SchemesPath()).mkdir("sub.css");
    const auto window = NewWindow(folder.Path());
    TComboBoxEx* schemes = window->Controls()->cbxSchemes;
    QCOMPARE(Items(schemes), QStringList({"a.css", "b.css"}));
    schemes->setCurrentIndex(1);
    folder.AddScheme("A0.css");
    // Calls the refill directly, without opening the list. The new file moves b.css from index 1
    // to 2, so keeping the old index would select A0.css; the choice has to be found again by
    // name.
    window->cbxSchemesDropDown();
    // The order ignores case: a dot sorts before 0, so a.css precedes A0.css. A plain comparison
    // of characters would put the capital A first.
    QCOMPARE(Items(schemes), QStringList({"a.css", "A0.css", "b.css"}));
    QCOMPARE(schemes->currentText(), QString("b.css"));
    // The choice is found again ignoring case.
    folder.RemoveScheme("b.css");
    folder.AddScheme("B.CSS");
    window->cbxSchemesDropDown();
    QCOMPARE(schemes->currentText(), QString("B.CSS"));
    // A removed choice gives way to the first entry.
    folder.RemoveScheme("B.CSS");
    schemes->showPopup();  // opening the list refills it
    QCOMPARE(Items(schemes), QStringList({"a.css", "A0.css"}));
    QCOMPARE(schemes->currentText(), QString("a.css"));
    schemes->hidePopup();
  }

  void openSchemesFolder() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    window->Controls()->sbnOpenSchemes->click();
    QCOMPARE(Env().Opened, QList<QUrl>({QUrl::fromLocalFile(folder.Path() + "schemes/")}));
  }

  void aboutBox() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    // The box is closed once by Escape and once by its button, and each pass opens a new one. The
    // record of opened addresses is cleared each time, because exactly one is expected per pass.
    for (const bool byEscape : {true, false}) {
      Env().Opened.clear();
      bool seen = false;
      QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<TfrmAbout*>(QApplication::activeModalWidget());
        QVERIFY(about);
        seen = true;
        CheckAboutBox(*about, *window);
        QLabel* link = about->Controls()->lblSiteUrl;
        // A real mouse click on the middle of the label, so the test covers the label's reaction
        // to the mouse and not just the address behind it.
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        QCOMPARE(Env().Opened, QList<QUrl>({QUrl(HomePageUrl())}));
        if (byEscape)
          QTest::keyClick(about, Qt::Key_Escape);
        else
          about->Controls()->btnClose->click();
      });
      window->Controls()->sbnAbout->click();
      QVERIFY(seen);
      // The box is a child of the window while it is shown. If it were not freed, each opening
      // would leave another one behind until the main window closes.
      QVERIFY(!window->findChild<TfrmAbout*>());  // freed after showing
    }
  }

  // A window asks only the services it was given: two windows side by side each see their
  // own boxes, dialog and desktop, with themselves as the parent.
  void eachWindowUsesTheServicesItIsGiven() {
    const TProgramFolder folder({});
    const auto first = NewWindow(folder.Path());
    // The services below capture these locals by reference, so they are declared before the second
    // window and outlive it. The parent is noted in each call that passes one, to show which
    // window asked.
    QStringList calls;
    QWidget* parent = nullptr;
    TWindowServices services;
    services.MsgDialog = [&](QWidget* Parent, const QString& Text, TMsgDlgType) {
      calls << "message: " + Text;
      parent = Parent;
      return mrCancel;
    };
    services.Ask = [&](QWidget* Parent, const QString& Text, const QStringList&) {
      calls << "ask: " + Text;
      parent = Parent;
      return -1;
    };
    services.ErrorBox = [&](QWidget* Parent, const QString& Message) {
      calls << "error: " + Message;
      parent = Parent;
    };
    services.ShellOpen = [&](const QUrl& Url) {
      calls << "open: " + Url.toString();
      return true;
    };
    // The picture dialog fails on the first click and succeeds on the second. This shows that an
    // exception thrown by a service ends up in the error box of the same window, and that the
    // button works again afterwards.
    bool refuse = true;
    services.OpenPictures = [&](QWidget* Parent, const QString&,
                                const QString&) -> std::optional<QStringList> {
      calls << "pictures";
      parent = Parent;
      if (refuse) RaiseFmt("Cannot open file %s", "/dialog");
      return QStringList({"/pics/a.jpg"});
    };
    const auto second = NewWindow(folder.Path(), services);
    Ui::TfrmMain* ui = second->Controls();
    ui->sbnAddPhotos->click();
    QCOMPARE(parent, second.get());
    refuse = false;
    ui->sbnAddPhotos->click();
    ui->sbnClearPhotos->click();
    QCOMPARE(parent, second.get());
    ui->sbnOpenSchemes->click();
    // The order matters as well as the content: the failed dialog and its error, the second
    // dialog, the question from Clear, and then the folder. Ask is not expected at all.
    QCOMPARE(calls,
             QStringList({"pictures", "error: Cannot open file /dialog", "pictures",
                          "message: Do you want to clear the photos list?",
                          "open: " + QUrl::fromLocalFile(folder.Path() + "schemes/").toString()}));
    QCOMPARE(PhotoCaptions(*second), QStringList({"/pics/a.jpg"}));  // Cancel kept the list
    // The first window uses the shared environment, so empty records prove that nothing from the
    // second window leaked into it.
    QVERIFY(Env().Messages.isEmpty() && Env().Errors.isEmpty() && Env().Opened.isEmpty() &&
            Env().PictureStartFolders.isEmpty());
  }

  // The index page and the schemes folder go to the desktop as file addresses of their paths,
  // whatever characters the paths hold.
  void documentsOpenAsFileUrls_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/tmp/gallery/index.html";
    // Read as the text of an address, the part from the hash would become a fragment, and in the
    // next row the question mark would start a query. Either would cut the path short, so the path
    // has to be converted as a local file name.
    QTest::newRow("blank and hash") << "/tmp/my gallery #2/index.html";
    QTest::newRow("percent and query") << "/tmp/100% ?/index.html";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/zoë/Fotos/index.html");
  }
  void documentsOpenAsFileUrls() {
    QFETCH(QString, path);
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    window->OpenDocument(path);
    QCOMPARE(Env().Opened.size(), 1);
    QVERIFY(Env().Opened.front().isLocalFile());
    QCOMPARE(Env().Opened.front().toLocalFile(), path);
  }

  void errorInAHandlerIsShownAndTheWindowGoesOn() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    const QString missing = QDir::tempPath() + "/larkspan-no-such-photo.jpg";
    window->Controls()->lvwPhotos->addItem(missing);
    window->Controls()->lvwPhotos->SelectRow(0);
    // The preview reports its error some time after the selection, so the test waits for it
    // instead of checking at once.
    QTRY_COMPARE_WITH_TIMEOUT(Env().Errors.size(), 1, kHangGuardMs);
    QVERIFY2(Env().Errors[0].contains(missing), qPrintable(Env().Errors[0]));
    // The window still answers.
    window->Controls()->cbxResizePhotos->click();
    QVERIFY(window->Controls()->edtPhotoWidth->isEnabled());
  }

  // The preview loads as the run does: a damaged photo's error names it on a line of its own,
  // and a pipe named as a photo is refused at once instead of hanging the window.
  void previewErrorsNameThePhoto() {
    const TProgramFolder folder({});
    const auto window = NewWindow(folder.Path());
    QTemporaryDir temp;
    const QString damaged = temp.filePath("damaged.bmp");
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The 19 bytes begin with the BM mark of a bitmap but hold far less than its headers. The file
    // is therefore rejected as a damaged image and not as an unknown type.
    QCOMPARE(file.write("BM and nothing more"), qint64(19));
    // Closed before the preview reads it, because QFile buffers what is written and the bytes
    // might not be on the disk yet.
    file.close();
    const QString pipe = temp.filePath("pipe.jpg");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. The loader has to notice that it is no regular file before it opens it that way.
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    window->Controls()->lvwPhotos->addItem(damaged);
    window->Controls()->lvwPhotos->addItem(pipe);
    // One at a time: the preview drops the error of a photo no longer selected.
    window->Controls()->lvwPhotos->SelectRow(0);
    QTRY_COMPARE_WITH_TIMEOUT(Env().Errors, QStringList({"Bitmap image is not valid\n" + damaged}),
                              kHangGuardMs);
    // The expected list grows from one error to two, as the records are not cleared in between.
    // The comparison would also catch the first error being reported twice.
    window->Controls()->lvwPhotos->SelectRow(1);
    QTRY_COMPARE_WITH_TIMEOUT(
        Env().Errors,
        QStringList({"Bitmap image is not valid\n" + damaged, "Cannot open file " + pipe}),
        kHangGuardMs);
  }

  // No library's own text reaches the user.
  void outOfMemoryIsSaidPlainly() {
    const TErrorBox box = Env().Services().ErrorBox;
    // RunGuarded turns an exception into a call of the error box. A failed allocation gets its own
    // wording, and the runtime_error gets a general one, so its internal text is withheld. Errors
    // raised with RaiseFmt are shown with their own text, as the next test checks.
    RunGuarded(box, nullptr, [] { throw std::bad_alloc(); });
    RunGuarded(box, nullptr, [] { throw std::runtime_error("basic_string::_M_create"); });
    QCOMPARE(Env().Errors, QStringList({"Out of memory", "Unexpected error"}));
  }

  // The program's own error box, as DefaultWindowServices gives it.
  void errorBoxIsCriticalAndTitled() {
    // The box is modal and RunGuarded does not come back until it closes, so a timer queued
    // beforehand reads it from inside. Its texts are copied to these locals because the box cannot
    // be relied on after it is accepted.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      box->accept();
    });
    RunGuarded(DefaultWindowServices().ErrorBox, nullptr,
               [] { RaiseFmt("Cannot open file %s", "/x.jpg"); });
    QCOMPARE(title, QString("Larkspan Publisher"));
    QCOMPARE(text, QString("Cannot open file /x.jpg"));
    QCOMPARE(icon, QMessageBox::Critical);
  }

 private:
  static QStringList Items(const QComboBox* Combo) {
    QStringList items;
    for (int i = 0; i < Combo->count(); ++i) items.append(Combo->itemText(i));
    return items;
  }
  static QStringList History(const TfrmMain& Window) {
    return Items(Window.Controls()->cbxDestFolder);
  }
  // Check boxes and tool buttons are both QAbstractButton, so one branch covers them; group boxes
  // keep their caption as a title. Anything else, such as a combo box or panel, has none and gives
  // an empty string.
  static QString CaptionOf(const QWidget* Control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(Control)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(Control)) return label->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(Control)) return group->title();
    return QString();
  }
  // Called while the box is open. A failing check returns from this function only, so the caller
  // still goes on to close the box.
  static void CheckAboutBox(const TfrmAbout& About, const QWidget& Main) {
    const Ui::TfrmAbout* ui = About.Controls();
    QCOMPARE(About.windowTitle(), QString("About Larkspan Publisher"));
    QCOMPARE(About.size(), QSize(312, 193));
    QVERIFY(!(About.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(About.windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(ui->lblSiteUrl->text(), HomePageUrl());
    QVERIFY(ui->lblSiteUrl->font().underline());
    QCOMPARE(ui->lblSiteUrl->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(ui->Label1->text(), QString("Larkspan Publisher"));
    QCOMPARE(ui->Label5->text(), QString("1.00"));
    // Close is centred in the 312 pixels of the box: (312 - 75) / 2 = 118.5, rounded up to 119.
    // The panel leaves 312 - 7 - 297 = 8 pixels on its right.
    QCOMPARE(ui->btnClose->geometry(), QRect(119, 159, 75, 25));
    QCOMPARE(ui->Panel1->geometry(), QRect(7, 8, 297, 137));
    // One pixel is allowed because halving an odd size rounds. Only the horizontal centre is
    // compared.
    QVERIFY(qAbs(About.geometry().center().x() - Main.geometry().center().x()) <= 1);
  }
};

}  // namespace larkspan::test

// Supplies main with a QApplication and runs the slots of the class. The moc file has to be
// included after it because a class with Q_OBJECT declared in a .cpp has its generated code
// compiled in the same place.
QTEST_MAIN(larkspan::test::MainFormGuiTest)
#include "MainFormGuiTest.moc"
