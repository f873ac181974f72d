/*
 * Runs a folder browser in a nested event loop and hands back the folder picked in its tree.
 * Execute builds the window, publishes it in Window_, lets Initialise push the stored directory
 * and status text into it, then waits for it to finish or be destroyed. Tree selections travel
 * from the view through the SelectionChanged signal to OnSelect_, whose handler may write the
 * directory and so move the selection again. Handlers run through RunHandler, which turns
 * exceptions into an error box.
 */
#include "widgets/PathDialog.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTreeView>
#include <exception>

#include "support/Error.h"
#include "ui_PathDialog.h"
#include "widgets/MsgUtils.h"
#include "widgets/WidgetFont.h"

namespace larkspan {

namespace {

// Strictly inside: a folder is not inside itself. The added "/" keeps "/home/anna" out of
// "/home/ann"; for the root it would make "//", which no clean path starts with, hence the
// separate case.
bool IsInside(const QString& Path, const QString& Folder) {
  if (Folder == QStringLiteral("/")) return Path.startsWith(u'/') && Path != Folder;
  return Path.startsWith(Folder + u'/');
}

void ShowHandlerError(QWidget* Parent, const QString& Message) {
  ShowCriticalBox(Parent, QStringLiteral("Larkspan Publisher"), Message);
}

}  // namespace

QString RootItemPath(TRootItem Root) {
  return Root == riDesktop ? QDir::homePath() : QStringLiteral("/");
}

TfrmPathDialog::TfrmPathDialog(QWidget* Owner, const QString& RootPath, const QString& Title,
                               bool ShowStatus)
    : QDialog(Owner),
      ui_(std::make_unique<Ui::frmPathDialog>()),
      Model_(new QFileSystemModel(this)),
      RootPath_(QDir::cleanPath(RootPath)) {
  ui_->setupUi(this);
  ApplyFormFont(*this);
  ui_->lblTitle->setText(Title);
  ui_->lblTitle->setVisible(!Title.isEmpty());
  ui_->lblStatus->setVisible(ShowStatus);

  // Folders only, and only those of the file system: every item OK can accept.
  Model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  Model_->setRootPath(RootPath_);
  ui_->tvwFolders->setModel(Model_);
  for (int column = 1; column < Model_->columnCount(); ++column) {
    ui_->tvwFolders->hideColumn(column);
  }
  // The model's root path alone does not narrow the view; without this index the tree would start
  // above RootPath_.
  ui_->tvwFolders->setRootIndex(Model_->index(RootPath_));
  ui_->tvwFolders->sortByColumn(0, Qt::AscendingOrder);
  ui_->tvwFolders->setSortingEnabled(true);
  // Folders are listed and sorted in the background, which moves the rows: keep a selection
  // the program made in sight until the user takes over the tree.
  connect(Model_, &QFileSystemModel::layoutChanged, this, &TfrmPathDialog::KeepSelectionInSight);
  connect(Model_, &QFileSystemModel::rowsInserted, this, &TfrmPathDialog::KeepSelectionInSight);
  // Keys arrive at the tree, clicks and wheel turns at its viewport, and drags at the scroll bar,
  // so all three are watched.
  ui_->tvwFolders->installEventFilter(this);
  ui_->tvwFolders->viewport()->installEventFilter(this);
  ui_->tvwFolders->verticalScrollBar()->installEventFilter(this);
  // Must come after setModel, which gives the view a new selection model.
  connect(ui_->tvwFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current) {
            emit SelectionChanged(Current.isValid() ? Model_->filePath(Current) : RootPath_);
          });
}

TfrmPathDialog::~TfrmPathDialog() = default;

QLabel* TfrmPathDialog::lblTitle() const {
  return ui_->lblTitle;
}
QTreeView* TfrmPathDialog::tvwFolders() const {
  return ui_->tvwFolders;
}
QLabel* TfrmPathDialog::lblStatus() const {
  return ui_->lblStatus;
}
QPushButton* TfrmPathDialog::btnOk() const {
  return ui_->btnOk;
}
QPushButton* TfrmPathDialog::btnCancel() const {
  return ui_->btnCancel;
}

void TfrmPathDialog::SelectFolder(const QString& Path) {
  const QString folder = QDir::cleanPath(Path);
  QTreeView* tree = ui_->tvwFolders;
  if (folder == RootPath_) {
    // With no current index ChosenPath falls back to RootPath_.
    tree->setCurrentIndex(QModelIndex());
    return;
  }
  // A path outside the tree or one that is no folder leaves the selection as it was.
  if (!IsInside(folder, RootPath_) || !QFileInfo(folder).isDir()) return;
  const QModelIndex index = Model_->index(folder);
  if (!index.isValid()) return;
  tree->setCurrentIndex(index);
  tree->scrollTo(index);
  FollowSelection_ = true;
}

void TfrmPathDialog::KeepSelectionInSight() {
  const QModelIndex current = ui_->tvwFolders->currentIndex();
  if (FollowSelection_ && current.isValid()) ui_->tvwFolders->scrollTo(current);
}

bool TfrmPathDialog::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
      FollowSelection_ = false;
      break;
    default:
      break;
  }
  // Events are only observed here; the tree still receives them.
  return QDialog::eventFilter(Watched, Event);
}

void TfrmPathDialog::SetStatus(const QString& Text) {
  ui_->lblStatus->setText(Text);
}

QString TfrmPathDialog::ChosenPath() const {
  const QModelIndex current = ui_->tvwFolders->currentIndex();
  return current.isValid() ? Model_->filePath(current) : RootPath_;
}

TPathDialog::TPathDialog(QObject* Owner) : QObject(Owner) {}

void TPathDialog::SetDirectory(const QString& Directory) {
  if (Directory.isEmpty()) {
    Directory_ = QDir::currentPath();
  } else if (Directory.endsWith(u'/') && Directory != QStringLiteral("/")) {
    // One "/" only; the root keeps its single "/" rather than becoming empty.
    Directory_ = Directory.chopped(1);
  } else {
    Directory_ = Directory;
  }
  // Without a window the value is just stored; Initialise applies it when the browser opens.
  if (Window_ && !Directory_.isEmpty()) Window_->SelectFolder(Directory_);
}

void TPathDialog::SetStatusText(const QString& Text) {
  StatusText_ = Text;
  if (Window_ && ShowStatus_) Window_->SetStatus(StatusText_);
}

QWidget* TPathDialog::OwnerWindow() const {
  if (auto* owner = qobject_cast<QWidget*>(parent())) return owner->window();
  return QApplication::activeWindow();
}

bool TPathDialog::Execute() {
  const QString root = RootItemPath(RootItem_);
  if (!QFileInfo(root).isDir()) return false;

  // A QPointer, because the owner or a handler may free the window while the browser is open; it
  // then reads as null.
  QPointer<TfrmPathDialog> window = new TfrmPathDialog(OwnerWindow(), root, Title_, ShowStatus_);
  // Runs on every return below; deleting a window already gone is a harmless delete of null.
  const auto release = qScopeGuard([&] {
    Window_ = nullptr;
    delete window.data();
  });
  connect(window, &TfrmPathDialog::SelectionChanged, this, &TPathDialog::SelectionChanged);
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
  // Set before Initialise, since the setters reach the browser only through Window_.
  Window_ = window;
  Initialise();

  QEventLoop loop;
  // A handler may already have closed or freed the window; its finished signal would then be past
  // and the loop would never quit.
  if (window && window->isVisible()) {
    connect(window, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
  }
  // Cancelling keeps Directory_ as the setter last wrote it, so an empty one has become the
  // current directory.
  if (!window || window->result() != QDialog::Accepted) return false;
  // Stored as chosen, not through the setter: the root keeps its "/".
  Directory_ = window->ChosenPath();
  return true;
}

void TPathDialog::Initialise() {
  // Rewriting both values through their setters selects the folder and shows the status.
  // Their failure, like a handler's, is shown and the browser opens all the same.
  RunHandler([this] {
    SetDirectory(Directory_);
    SetStatusText(StatusText_);
  });
  // Run apart from the step above, so that a failure there does not skip OnShow_.
  RunHandler([this] {
    if (OnShow_) OnShow_(*this);
  });
}

void TPathDialog::SelectionChanged(const QString& Path) {
  // Writing the folder already selected from OnSelect_ does not recurse: the view reports a change
  // only when the current index differs.
  RunHandler([this, &Path] {
    if (OnSelect_) OnSelect_(*this, Path);
  });
}

template <typename Handler>
void TPathDialog::RunHandler(Handler&& Run) {
  // A handler's error is shown and the browser stays open; no exception may reach Qt's
  // event handling.
  try {
    Run();
  } catch (const Error& e) {
    ShowHandlerError(Window_, e.message());
  } catch (const std::exception& e) {
    ShowHandlerError(Window_, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowHandlerError(Window_, CurrentError().message());
  }
}

}  // namespace larkspan
