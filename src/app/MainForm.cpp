#include "app/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <functional>

#include "app/AboutForm.h"
#include "app/Anchors.h"
#include "app/OpenPictureDialog.h"
#include "app/PathUtils.h"
#include "app/PhotoFiles.h"
#include "app/PreviewLoader.h"
#include "app/RegLib.h"
#include "app/SettingControls.h"
#include "publish/GalleryLayout.h"
#include "publish/PublishRun.h"
#include "support/FileLib.h"
#include "ui_MainForm.h"
#include "widgets/EditLib.h"
#include "widgets/PathDialog.h"
#include "widgets/ProgressDlg.h"
#include "widgets/WidgetFont.h"

namespace larkspan {

namespace {

constexpr int kPhotosPage = 0;
constexpr int kSettingsPage = 1;
constexpr int kDragScrollZone = 20;  // pixels at the top and bottom of the photo list
constexpr int kDragScrollStep = 10;

// "900x540"; an invalid size for anything else.
QSize SizeOfText(const QString& Text) {
  const QStringList sides = Text.split(u'x');
  bool wide = false;
  bool high = false;
  const QSize size =
      sides.size() == 2 ? QSize(sides[0].toInt(&wide), sides[1].toInt(&high)) : QSize();
  return wide && high && size.width() > 0 && size.height() > 0 ? size : QSize();
}

QString TextOfSize(QSize Size) {
  return QStringLiteral("%1x%2").arg(Size.width()).arg(Size.height());
}

}  // namespace

TfrmMain::TfrmMain(const QString& ProgramFolder, TWindowServices Services, QWidget* Parent)
    : QWidget(Parent),
      ui_(std::make_unique<Ui::TfrmMain>()),
      ProgramFolder_(ProgramFolder),
      Services_(std::move(Services)),
      PreviewLoader_(std::make_unique<TPreviewLoader>()) {
  Q_ASSERT_X(Services_.Complete(), "TfrmMain", "a service is missing");
  ui_->setupUi(this);
  SettingControls_ = std::make_unique<TSettingControls>(*this);
  SettingControls_->ApplyTable();
  SetUpWindow();
  ConnectHandlers();
  BindShortcuts();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  FormDestroy();
  // The controls outlive this part of the window (closing it moves the focus, which ends an
  // edit and signals); they must not call back into it.
  for (QObject* control : findChildren<QObject*>()) control->disconnect(this);
  ui_->lvwPhotos->SetOnDragOver({});
  ui_->lvwPhotos->SetOnEndDrag({});
  ui_->lvwPhotos->SetOnDropFiles({});
  ui_->cbxSchemes->SetOnDropDown({});
  ui_->cbxDestFolder->SetOnKeyDown({});
}

void TfrmMain::SetUpWindow() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(512, 400);
  ApplyFormFont(*this);
  // The bevel and a border of 2 pixels inside it.
  ui_->pnlClient->setContentsMargins(3, 3, 3, 3);
  FitAutoSizeLabels(this);
  const std::pair<QLabel*, QWidget*> captions[] = {
      {ui_->lblThumbWidth, ui_->edtThumbWidth},     {ui_->lblThumbHeight, ui_->edtThumbHeight},
      {ui_->lblThumbQuality, ui_->edtThumbQuality}, {ui_->lblPhotoWidth, ui_->edtPhotoWidth},
      {ui_->lblPhotoHeight, ui_->edtPhotoHeight},   {ui_->lblPhotoQuality, ui_->edtPhotoQuality},
      {ui_->lblThumbColumns, ui_->edtThumbColumns}, {ui_->lblSchemes, ui_->cbxSchemes}};
  for (const auto& [caption, control] : captions) KeepCaptionClear(*caption, *control);
  TAnchorKeeper::Install(this);

  pmnPhotos_ = new QMenu(this);
  pmnPhotos_->setObjectName(QStringLiteral("pmnPhotos"));
  miDelete_ = pmnPhotos_->addAction(QStringLiteral("Delete"));
  miDelete_->setObjectName(QStringLiteral("miDelete"));
  miDelete_->setShortcut(QKeySequence(Qt::Key_Delete));
  miDelete_->setShortcutContext(Qt::WidgetShortcut);
  ui_->lvwPhotos->addAction(miDelete_);  // Del while the list has the focus

  PathDialog_ = std::make_unique<TPathDialog>(this);
  PathDialog_->setObjectName(QStringLiteral("PathDialog"));
  PathDialog_->SetTitle(QStringLiteral("Select a destination folder"));

  // Completion must never change a typed folder: a folder of the history that begins with
  // the text is offered in a list, not filled in (Enter would publish into it), and only
  // one of the same letter case (the history keeps the text as typed).
  QCompleter* completer = ui_->cbxDestFolder->completer();
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setCaseSensitivity(Qt::CaseSensitive);
  ui_->pbxPreview->installEventFilter(this);
  // As rich text, the tooltip wraps instead of running past the window.
  QCheckBox* strip = ui_->cbxStripLocation;
  strip->setToolTip(QStringLiteral("<p>%1</p>").arg(strip->toolTip().toHtmlEscaped()));
  cbxResizePhotosClick();  // the photo box as the default of Resize wants it
  if (const QScreen* screen = this->screen()) {
    QRect place(QPoint(), size());
    place.moveCenter(screen->availableGeometry().center());
    move(place.topLeft());
  }
}

void TfrmMain::ConnectHandlers() {
  connect(ui_->cbxResizePhotos, &QCheckBox::clicked, this, &TfrmMain::cbxResizePhotosClick);
  connect(ui_->sbnPublish, &QToolButton::clicked, this, &TfrmMain::sbnPublishClick);
  connect(ui_->sbnRecreateThumbs, &QToolButton::clicked, this, &TfrmMain::sbnRecreateThumbsClick);
  connect(ui_->sbnRecreatePhotos, &QToolButton::clicked, this, &TfrmMain::sbnRecreatePhotosClick);
  connect(ui_->sbnClose, &QToolButton::clicked, this, &TfrmMain::sbnCloseClick);
  connect(ui_->sbnAbout, &QToolButton::clicked, this, &TfrmMain::sbnAboutClick);
  connect(ui_->sbnAddPhotos, &QToolButton::clicked, this, &TfrmMain::sbnAddPhotosClick);
  connect(ui_->sbnClearPhotos, &QToolButton::clicked, this, &TfrmMain::sbnClearPhotosClick);
  connect(ui_->sbnOpenSchemes, &QToolButton::clicked, this, &TfrmMain::sbnOpenSchemesClick);
  connect(ui_->sbnSelectDestination, &QToolButton::clicked, this,
          &TfrmMain::sbnSelectDestinationClick);
  connect(miDelete_, &QAction::triggered, this, &TfrmMain::miDeleteClick);
  connect(PreviewLoader_.get(), &TPreviewLoader::Loaded, this, &TfrmMain::PreviewLoaded);
  connect(PreviewLoader_.get(), &TPreviewLoader::Failed, this, &TfrmMain::PreviewFailed);
  connect(PreviewLoader_.get(), &TPreviewLoader::Slow, this, &TfrmMain::PreviewSlow);

  TPhotoListView* list = ui_->lvwPhotos;
  connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& Pos) {
    pmnPhotos_->popup(list->viewport()->mapToGlobal(Pos));
  });
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& Selected, const QItemSelection& Deselected) {
            for (const QModelIndex& index : Deselected.indexes())
              lvwPhotosSelectItem(index.row(), false);
            for (const QModelIndex& index : Selected.indexes())
              lvwPhotosSelectItem(index.row(), true);
          });
  list->SetOnDragOver([this](QObject* Source, int X, int Y, TDragState State, bool& Accept) {
    lvwPhotosDragOver(Source, X, Y, State, Accept);
  });
  list->SetOnEndDrag([this](QObject* Target, int X, int Y) { lvwPhotosEndDrag(Target, X, Y); });
  list->SetOnDropFiles(
      [this](const QStringList& Paths, int Row) { lvwPhotosDropFiles(Paths, Row); });
  // A destination picked from the history, or typed and confirmed with Enter.
  connect(ui_->cbxDestFolder, &QComboBox::activated, this, &TfrmMain::OfferStoredAlbum);
  connect(ui_->cbxDestFolder->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    // Enter on a text of the history also activates its entry, which asked already.
    const QString text = ui_->cbxDestFolder->currentText();
    if (ui_->cbxDestFolder->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
      OfferStoredAlbum();
  });
  WatchForResultChanges();
  ui_->cbxSchemes->SetOnDropDown([this] { cbxSchemesDropDown(); });
  ui_->cbxDestFolder->SetOnKeyDown(
      [this](int& Key, Qt::KeyboardModifiers Shift) { cbxDestFolderKeyDown(Key, Shift); });
}

// Keys of the window's commands. They belong to the window, so they work whichever page is
// in front and wherever the focus is; the buttons themselves never take the focus.
void TfrmMain::BindShortcuts() {
  const auto bind = [this](QToolButton* Button, const QList<QKeySequence>& Keys) {
    auto* shortcut = new QShortcut(this);
    shortcut->setKeys(Keys);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, Button, &QAbstractButton::click);
    Button->setToolTip(QStringLiteral("%1 (%2)").arg(
        Button->text(), Keys.first().toString(QKeySequence::NativeText)));
  };
  bind(ui_->sbnAddPhotos, {QKeySequence(Qt::CTRL | Qt::Key_O)});
  bind(ui_->sbnClearPhotos, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)});
  bind(ui_->sbnPublish,
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  bind(ui_->sbnClose, {QKeySequence(Qt::CTRL | Qt::Key_Q)});
  bind(ui_->sbnAbout, {QKeySequence(Qt::Key_F1)});
  bind(ui_->sbnSelectDestination, {QKeySequence(Qt::CTRL | Qt::Key_D)});
  bind(ui_->sbnRecreateThumbs, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)});
  bind(ui_->sbnRecreatePhotos, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)});

  const auto bindMove = [this](QKeyCombination Keys, int Step) {
    auto* shortcut = new QShortcut(QKeySequence(Keys), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, Step] { MoveSelectedPhoto(Step); });
  };
  bindMove(Qt::CTRL | Qt::Key_Up, -1);
  bindMove(Qt::CTRL | Qt::Key_Down, 1);
}

// --- start and end -------------------------------------------------------------------------

void TfrmMain::FormCreate() {
  RunGuarded(this, [this] {
    // The list drags without a picture of the item (TPhotoListView shows only the cursor).
    const TSettingsCheck store = CheckSettingsStore(QDateTime::currentDateTime());
    SettingsStorable_ = store.Storable;
    if (!store.Message.isEmpty()) MsgDialog(store.Message, mtInformation);
    FLastOpenFolder = ReadRegistryString(kMainKey, kLastOpenFolderValue);
    QStringList history;
    ReadRegistryList(kDestFoldersKey, history);
    ui_->cbxDestFolder->addItems(history);
    ui_->cbxDestFolder->setCurrentIndex(-1);  // the history stays in the list only
    ui_->cbxDestFolder->setEditText(QString());
    for (const auto& [box, field] : SettingControls_->Switches())
      if (field->UsersOwn) box->setChecked(ReadUsersSwitch(field->Setting));
    SetOpenPictureDialogSize(SizeOfText(ReadRegistryString(kMainKey, kAddDialogSizeValue)));
    FPreview = std::make_unique<QImage>();
    ui_->PageControl->setCurrentIndex(kPhotosPage);
    FillSchemeList();
    if (ui_->cbxSchemes->count() > 0) ui_->cbxSchemes->setCurrentIndex(0);
  });
}

void TfrmMain::SaveUsersSwitch(const TSwitchSetting& Setting, bool On) {
  if (SettingsStorable_) WriteUsersSwitch(Setting, On);
}

void TfrmMain::FormDestroy() {
  RunGuarded(this, [this] {
    FPreview.reset();
    if (!SettingsStorable_) return;  // the user was told at the start
    WriteRegistryString(kMainKey, kLastOpenFolderValue, FLastOpenFolder);
    WriteRegistryList(kDestFoldersKey, DestHistory(), kDestFoldersHighIndex);
    for (const auto& [box, field] : SettingControls_->Switches())
      if (field->UsersOwn) SaveUsersSwitch(field->Setting, box->isChecked());
    if (const QSize size = OpenPictureDialogSize(); size.isValid())
      WriteRegistryString(kMainKey, kAddDialogSizeValue, TextOfSize(size));
  });
}

QStringList TfrmMain::DestHistory() const {
  QStringList history;
  for (int i = 0; i < ui_->cbxDestFolder->count(); ++i)
    history.append(ui_->cbxDestFolder->itemText(i));
  return history;
}

// --- buttons -------------------------------------------------------------------------------

void TfrmMain::cbxResizePhotosClick() {
  RunGuarded(this, [this] {
    const bool on = ui_->cbxResizePhotos->isChecked();
    const QList<QWidget*> ruled = {ui_->edtPhotoWidth, ui_->edtPhotoHeight, ui_->edtPhotoQuality,
                                   ui_->lblPhotoWidth, ui_->lblPhotoHeight, ui_->lblPhotoQuality};
    for (QWidget* control : ruled) control->setEnabled(on);
    // Resized photos never carry a location: the box has nothing to do then.
    ui_->cbxStripLocation->setEnabled(!on);
  });
}

void TfrmMain::sbnPublishClick() {
  RunGuarded(this, [this] {
    RememberDestFolder();
    Publish(pmPublish);
  });
}

void TfrmMain::sbnRecreateThumbsClick() {
  RunGuarded(this, [this] { Publish(pmOverwriteThumbs); });
}

void TfrmMain::sbnRecreatePhotosClick() {
  RunGuarded(this, [this] { Publish(pmOverwritePhotos); });
}

void TfrmMain::sbnCloseClick() {
  RunGuarded(this, [this] { close(); });
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
  // While a run is under way only its own window stops it (Cancel or its close), so that the
  // photos under way are finished and the gallery is not left half made.
  if (RunUnderWay()) {
    Event->ignore();
    return;
  }
  QWidget::closeEvent(Event);
}

void TfrmMain::StopRequested() {
  RunGuarded(this, [this] {
    if (RunUnderWay()) {
      CloseAfterRun_ = true;
      if (TfrmProgress* progress = RunProgress_->Window()) progress->btnCancel()->click();
      return;
    }
    // A dialog's own loop ends when it closes; each answers as if cancelled.
    for (int i = 0; i < 10; ++i) {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == this) break;
      modal->close();
    }
    close();
  });
}

void TfrmMain::sbnAboutClick() {
  RunGuarded(this, [this] { ShowAboutBox(this, Services_); });
}

// --- photo list and preview ----------------------------------------------------------------

void TfrmMain::sbnAddPhotosClick() {
  RunGuarded(this, [this] {
    const std::optional<QStringList> chosen =
        Services_.OpenPictures(this, FLastOpenFolder, PictureFilter());
    if (!chosen) return;
    FLastOpenFolder = ExtractFileDir(chosen->first());
    AppendPhotos(*chosen);
  });
}

void TfrmMain::OpenPhotoFiles(const QStringList& Arguments, const QString& CurrentFolder) {
  RunGuarded(this, [&] {
    // A gallery's folder alone opens its album.
    if (Arguments.size() == 1 && ui_->lvwPhotos->count() == 0) {
      const QString folder = QDir(CurrentFolder).absoluteFilePath(Arguments.first());
      if (QFileInfo(folder).isDir() && LoadStoredAlbum(folder, alWithoutAsking)) return;
    }
    // Otherwise a folder gives the photos in it, as a dropped one does.
    TOpenedPhotos opened;
    for (const QString& argument : Arguments) {
      const QString path = QDir(CurrentFolder).absoluteFilePath(argument);
      const TOpenedPhotos one = QFileInfo(path).isDir()
                                    ? PhotosOfDroppedPaths({path})
                                    : PhotosOfArguments({argument}, CurrentFolder);
      opened.Photos << one.Photos;
      opened.Refused << one.Refused;
    }
    ui_->lvwPhotos->addItems(opened.Photos);
    if (opened.Refused.isEmpty()) return;
    MsgDialog(NotAddedMessage(opened.Refused), mtInformation);
  });
}

void TfrmMain::lvwPhotosDropFiles(const QStringList& Paths, int Row) {
  RunGuarded(this, [this, &Paths, Row] {
    const TOpenedPhotos dropped = PhotosOfDroppedPaths(Paths);
    InsertPhotos(dropped.Photos, Row);
    if (dropped.Refused.isEmpty()) return;
    // Told once the drop has ended: a box inside the drop would hold the program the files
    // came from until it is closed.
    QTimer::singleShot(0, this, [this, text = NotAddedMessage(dropped.Refused)] {
      RunGuarded(this, [this, &text] { MsgDialog(text, mtInformation); });
    });
  });
}

void TfrmMain::AppendPhotos(QStringList Paths) {
  InsertPhotos(std::move(Paths), -1);
}

void TfrmMain::InsertPhotos(QStringList Paths, int Row) {
  SortByLocaleIgnoringCase(Paths);
  TPhotoListView* list = ui_->lvwPhotos;
  if (Row < 0 || Row >= list->count())
    list->addItems(Paths);
  else
    list->insertItems(Row, Paths);
}

void TfrmMain::miDeleteClick() {
  RunGuarded(this, [this] {
    TPhotoListView* list = ui_->lvwPhotos;
    int row = list->SelectedRow();
    if (row < 0) return;
    delete list->takeItem(row);
    row = std::min(row, list->count() - 1);
    if (row >= 0) {
      list->SelectRow(row);
      return;
    }
    // The last photo is gone: so is its preview.
    UpdatePreview();
    RepaintPreview();
  });
}

void TfrmMain::sbnClearPhotosClick() {
  RunGuarded(this, [this] {
    if (MsgDialog(QStringLiteral("Do you want to clear the photos list?"), mtConfirmation) != mrYes)
      return;
    ui_->lvwPhotos->clear();  // one update of the list for all items
    UpdatePreview();
    RepaintPreview();
  });
}

void TfrmMain::lvwPhotosSelectItem(int /*Row*/, bool Selected) {
  RunGuarded(this, [this, Selected] {
    if (!Selected) return;
    UpdatePreview();
    RepaintPreview();
  });
}

void TfrmMain::lvwPhotosDragOver(QObject* Source, int /*X*/, int Y, TDragState /*State*/,
                                 bool& Accept) {
  RunGuarded(this, [&] {
    TPhotoListView* list = ui_->lvwPhotos;
    Accept = Source == list;
    if (!Accept) return;
    const QPersistentModelIndex target = list->DropTarget();
    if (target != FDropTarget) {
      FDropTarget = target;
      UpdatePreview();
      RepaintPreview();
    }
    if (Y < kDragScrollZone) list->ScrollBy(0, -kDragScrollStep);
    if (Y > list->viewport()->height() - kDragScrollZone) list->ScrollBy(0, kDragScrollStep);
  });
}

void TfrmMain::lvwPhotosEndDrag(QObject* /*Target*/, int /*X*/, int /*Y*/) {
  RunGuarded(this, [this] {
    const int selected = ui_->lvwPhotos->SelectedRow();
    if (selected < 0) return;
    if (FDropTarget.isValid()) {
      MoveItem(selected, FDropTarget.row());
      FDropTarget = QPersistentModelIndex();
    }
    UpdatePreview();
    RepaintPreview();
  });
}

void TfrmMain::MoveSelectedPhoto(int Step) {
  RunGuarded(this, [this, Step] {
    const int selected = ui_->lvwPhotos->SelectedRow();
    const int target = selected + Step;
    if (selected < 0 || target < 0 || target >= ui_->lvwPhotos->count()) return;
    MoveItem(selected, target);
    UpdatePreview();
    RepaintPreview();
  });
}

void TfrmMain::MoveItem(int Row, int NewIndex) {
  TPhotoListView* list = ui_->lvwPhotos;
  Q_ASSERT_X(Row >= 0 && Row < list->count(), "TfrmMain::MoveItem", "no such photo");
  NewIndex = std::max(NewIndex, 0);
  if (NewIndex == Row) return;
  if (NewIndex > Row) ++NewIndex;
  QListWidgetItem* old = list->item(Row);
  auto* moved = new QListWidgetItem(old->text());
  if (NewIndex < list->count())
    list->insertItem(NewIndex, moved);
  else
    list->addItem(moved);
  delete old;
  list->setCurrentItem(moved, QItemSelectionModel::ClearAndSelect);
  list->scrollToItem(moved, QAbstractItemView::EnsureVisible);
}

void TfrmMain::UpdatePreview() {
  if (!FPreview) return;
  const TPhotoListView* list = ui_->lvwPhotos;
  const int selected = list->SelectedRow();
  if (selected < 0) {
    PreviewLoader_->Forget();
    *FPreview = QImage();
    PreviewNote_.clear();
    return;
  }
  const QString path =
      FDropTarget.isValid() ? FDropTarget.data().toString() : list->item(selected)->text();
  // At device pixels, so that a high-density screen shows the picture sharp.
  const qreal ratio = ui_->pbxPreview->devicePixelRatioF();
  PreviewLoader_->Request(path, (QSizeF(ui_->pbxPreview->size()) * ratio).toSize());
}

void TfrmMain::PreviewLoaded(const TPreviewPicture& Result) {
  if (!FPreview) return;
  *FPreview = Result.Picture;
  FPreview->setDevicePixelRatio(ui_->pbxPreview->devicePixelRatioF());
  PreviewNote_.clear();
  RepaintPreview();
}

// The box is emptied rather than leaving another photo's picture beside this one's name.
void TfrmMain::PreviewFailed(const TPreviewPicture& Result) {
  if (FPreview) {
    *FPreview = QImage();
    PreviewNote_ = QStringLiteral("cannot be read");
    PreviewNoteGrey_ = false;
    RepaintPreview();
  }
  Services_.ErrorBox(this, Result.Error);
}

void TfrmMain::PreviewSlow(const QString& Path) {
  if (!FPreview) return;
  *FPreview = QImage();
  PreviewNote_ = ExtractFileName(Path);
  PreviewNoteGrey_ = true;
  RepaintPreview();
}

bool TfrmMain::PreviewPending() const {
  return PreviewLoader_->Pending();
}

void TfrmMain::RepaintPreview() {
  ui_->pbxPreview->update();
}

QRect TfrmMain::PreviewRect() const {
  if (!FPreview || FPreview->isNull()) return QRect();
  const QSize size = FPreview->deviceIndependentSize().toSize();
  return QRect((ui_->pbxPreview->width() - size.width()) / 2, 0, size.width(), size.height());
}

void TfrmMain::pbxPreviewPaint() {
  RunGuarded(this, [this] {
    QPainter painter(ui_->pbxPreview);
    const QRect place = PreviewRect();
    if (!place.isEmpty()) {
      painter.drawImage(place.topLeft(), *FPreview);  // at its own device pixels
      return;
    }
    if (PreviewNote_.isEmpty()) return;
    // An empty box with the photo's name (greyed while it loads) or why it shows nothing.
    const QPalette& colours = ui_->pbxPreview->palette();
    const QRect box = ui_->pbxPreview->rect().adjusted(0, 0, -1, -1);
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawRect(box);
    painter.setPen(PreviewNoteGrey_ ? colours.color(QPalette::Disabled, QPalette::WindowText)
                                    : colours.color(QPalette::WindowText));
    painter.drawText(box.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWrapAnywhere,
                     PreviewNote_);
  });
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ui_->pbxPreview && Event->type() == QEvent::Paint) {
    pbxPreviewPaint();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

// --- colour schemes and destination --------------------------------------------------------

QString TfrmMain::SchemesFolder() const {
  return ProgramFolder_ + QStringLiteral("schemes");
}

void TfrmMain::FillSchemeList() {
  QComboBox* schemes = ui_->cbxSchemes;
  const QString remembered = schemes->currentText();
  const TFileFolder folder(SchemesFolder(), ffFiles);
  schemes->clear();
  for (const QString& path : folder) schemes->addItem(ExtractFileName(path));
  int found = -1;
  for (int i = 0; i < schemes->count() && found < 0; ++i)
    if (schemes->itemText(i).compare(remembered, Qt::CaseInsensitive) == 0) found = i;
  schemes->setCurrentIndex(schemes->count() == 0 ? -1 : std::max(found, 0));
}

void TfrmMain::cbxSchemesDropDown() {
  RunGuarded(this, [this] { FillSchemeList(); });
}

void TfrmMain::sbnOpenSchemesClick() {
  RunGuarded(this, [this] { Services_.ShellOpen(QUrl::fromLocalFile(SchemesFolder() + u'/')); });
}

void TfrmMain::RememberDestFolder() {
  QComboBox* dest = ui_->cbxDestFolder;
  const QString text = dest->currentText();
  if (text.isEmpty()) return;
  for (int i = 0; i < dest->count(); ++i) {
    if (dest->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
      dest->removeItem(i);
      break;
    }
  }
  dest->insertItem(0, text);
  dest->setEditText(text);
}

void TfrmMain::sbnSelectDestinationClick() {
  RunGuarded(this, [this] {
    PathDialog_->SetDirectory(ui_->cbxDestFolder->currentText());
    if (!PathDialog_->Execute()) return;
    ui_->cbxDestFolder->setEditText(PathDialog_->Directory());
    RememberDestFolder();
    OfferStoredAlbum();
  });
}

void TfrmMain::cbxDestFolderKeyDown(int& Key, Qt::KeyboardModifiers /*Shift*/) {
  RunGuarded(this, [&] {
    TComboBoxEx* dest = ui_->cbxDestFolder;
    if (!dest->DroppedDown() || Key != Qt::Key_Delete) return;
    const int index = dest->HighlightedIndex();
    if (index >= 0) {
      // Removing the current entry would put another entry's text into the edit part.
      const QString text = dest->currentText();
      dest->removeItem(index);
      dest->setEditText(text);
    }
    Key = 0;
  });
}

// --- what the publishing run reads ---------------------------------------------------------

// The run takes the settings as they are at the click: the window is given back when the
// progress window closes, while the photos under way are still being finished.
void TfrmMain::Publish(TPublishMode Mode) {
  PublishGallery(PublishOptions(Mode), *this);
}

TPublishOptions TfrmMain::PublishOptions(TPublishMode Mode) const {
  TPublishOptions Options;
  Options.PublishMode = Mode;
  SettingControls_->Read(Options);
  Options.SchemeName = ui_->cbxSchemes->currentText();
  Options.Photos = PhotoList();
  Options.ProgramFolder = ProgramFolder_;
  Options.DestFolder = ui_->cbxDestFolder->currentText();
  return Options;
}

QStringList TfrmMain::PhotoList() const {
  QStringList Photos;
  for (int Row = 0; Row < ui_->lvwPhotos->count(); ++Row)
    Photos << ui_->lvwPhotos->item(Row)->text();
  return Photos;
}

void TfrmMain::ShowWrongSetting(TSettingField Field) {
  switch (Field) {
    case sfPhotoList:
      ui_->PageControl->setCurrentIndex(kPhotosPage);
      break;
    case sfDestFolder:
      ui_->PageControl->setCurrentIndex(kSettingsPage);
      ui_->cbxDestFolder->setFocus();
      break;
  }
}

TModalResult TfrmMain::MsgDialog(const QString& Text, TMsgDlgType Type) {
  return Services_.MsgDialog(this, Text, Type);
}

namespace {

// The progress window of a run, which tells the main window when the run has ended.
class TRunProgress : public TProgressAdapter {
 public:
  TRunProgress(QWidget* Owner, std::function<void()> Ended)
      : TProgressAdapter(Owner), Ended_(std::move(Ended)) {}
  ~TRunProgress() override { Ended_(); }

 private:
  std::function<void()> Ended_;
};

}  // namespace

std::unique_ptr<IProgress> TfrmMain::CreateProgress() {
  // Closing the progress window gives this window back while the photos under way are
  // finished; no second run may start into the same gallery meanwhile.
  const QList<QWidget*> runButtons = {ui_->sbnPublish, ui_->sbnRecreateThumbs,
                                      ui_->sbnRecreatePhotos};
  for (QWidget* button : runButtons) button->setEnabled(false);
  auto progress = std::make_unique<TRunProgress>(this, [this, runButtons] {
    for (QWidget* button : runButtons) button->setEnabled(true);
    RunProgress_ = nullptr;
    // Closed from the event loop, once the run's handler has returned.
    if (CloseAfterRun_) QTimer::singleShot(0, this, &QWidget::close);
  });
  RunProgress_ = progress.get();
  return progress;
}

bool TfrmMain::LeaveOutUnreadable(const TUnreadablePhotos& Photos, bool /*Skip*/) {
  QString Text = QStringLiteral("These photos cannot be read:");
  QSet<QString> Paths;
  for (const TUnreadablePhoto& Photo : Photos) {
    Text += QStringLiteral("\r\n%1: %2").arg(Photo.Path, Photo.Reason);
    Paths.insert(Photo.Path);
  }
  Text += QStringLiteral("\r\n\r\nRemove them from the list and publish the others?");
  if (MsgDialog(Text, mtConfirmation) != mrYes) return false;
  TPhotoListView* List = ui_->lvwPhotos;
  for (int Row = List->count() - 1; Row >= 0; --Row) {
    if (Paths.contains(List->item(Row)->text())) delete List->takeItem(Row);
  }
  return true;
}

TLocationChoice TfrmMain::LocatedCopiesAhead(const QString& DestFolder, int Count) {
  // One gallery by any path: a link to it, or a trailing "/".
  const QString gallery = GalleryIdentity(DestFolder);
  if (LocationsKept_.contains(gallery)) return lcKeep;
  const QString text = QStringLiteral(
                           "%1 of these photos carry the place where they were taken, and their "
                           "copies would show it on the web. Remove it from the copies?")
                           .arg(Count);
  const QStringList buttons = {QStringLiteral("&Remove"), QStringLiteral("&Keep"),
                               QStringLiteral("Cancel")};
  switch (Services_.Ask(this, text, buttons)) {
    case 0:
      ui_->cbxStripLocation->setChecked(true);
      SaveUsersSwitch(kStripLocationSetting, true);
      return lcRemove;
    case 1:
      LocationsKept_.insert(gallery);
      return lcKeep;
    default:
      return lcCancel;
  }
}

void TfrmMain::PhotosDamaged(const TDamagedPhotos& Photos) {
  QStringList Parts;
  if (!Photos.Damaged.isEmpty())
    Parts << QStringLiteral(
                 "These photos are damaged and were published as far as they could be "
                 "read:\r\n") +
                 Photos.Damaged.join(QStringLiteral("\r\n"));
  if (!Photos.ProfileIgnored.isEmpty()) {
    QStringList Lines;
    for (const QString& Photo : Photos.ProfileIgnored)
      Lines << QStringLiteral("%1: its colour profile was ignored").arg(Photo);
    Parts << QStringLiteral("These photos were published as sRGB:\r\n") +
                 Lines.join(QStringLiteral("\r\n"));
  }
  MsgDialog(Parts.join(QStringLiteral("\r\n\r\n")), mtInformation);
}

void TfrmMain::OpenDocument(const QString& Path) {
  Services_.ShellOpen(QUrl::fromLocalFile(Path));
}

}  // namespace larkspan
