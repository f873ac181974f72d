#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace Ui {
class frmPathDialog;
}

namespace larkspan {

// Root of the folder tree: the whole file system, or the user's home folder.
enum TRootItem : std::uint8_t { riMyComputer = 0, riDesktop = 1 };

// The folder browser window: the title above a tree of folders, an optional status line,
// OK and Cancel.
class TfrmPathDialog : public QDialog {
  Q_OBJECT

 public:
  TfrmPathDialog(QWidget* Owner, const QString& RootPath, const QString& Title, bool ShowStatus);
  ~TfrmPathDialog() override;

  // Selects Path when it is a folder shown in the tree; the root itself means no selection.
  void SelectFolder(const QString& Path);
  void SetStatus(const QString& Text);
  // The selected folder, or the root when nothing is selected.
  QString ChosenPath() const;

  QLabel* lblTitle() const;
  QTreeView* tvwFolders() const;
  QFileSystemModel* Model() const { return Model_; }
  QLabel* lblStatus() const;
  QPushButton* btnOk() const;
  QPushButton* btnCancel() const;

 signals:
  void SelectionChanged(const QString& Path);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void KeepSelectionInSight();

  std::unique_ptr<Ui::frmPathDialog> ui_;
  QFileSystemModel* Model_;
  QString RootPath_;
  bool FollowSelection_ = false;
};

// Lets the user choose a folder. Execute shows the browser modally, starting at Directory,
// and leaves the chosen folder in Directory. OnShow and OnSelect run while it is open and
// may write Directory (moving the selection) and StatusText (updating the status line).
class TPathDialog : public QObject {
  Q_OBJECT

 public:
  using TShowEvent = std::function<void(TPathDialog& Sender)>;
  using TSelectEvent = std::function<void(TPathDialog& Sender, const QString& Path)>;

  // When Owner is a widget, the browser is centred on its window.
  explicit TPathDialog(QObject* Owner = nullptr);

  // True when the user pressed OK; Directory then holds the chosen folder.
  bool Execute();

  const QString& Title() const { return Title_; }
  void SetTitle(const QString& Title) { Title_ = Title; }

  const QString& Directory() const { return Directory_; }
  // Drops one final "/" (the root "/" stays) and turns an empty text into the current
  // directory; an open browser selects the folder.
  void SetDirectory(const QString& Directory);

  bool ShowStatus() const { return ShowStatus_; }
  void SetShowStatus(bool ShowStatus) { ShowStatus_ = ShowStatus; }

  const QString& StatusText() const { return StatusText_; }
  // An open browser with a status line shows the text at once.
  void SetStatusText(const QString& Text);

  TRootItem RootItem() const { return RootItem_; }
  void SetRootItem(TRootItem RootItem) { RootItem_ = RootItem; }

  int Tag() const { return Tag_; }
  void SetTag(int Tag) { Tag_ = Tag; }

  void SetOnShow(TShowEvent Handler) { OnShow_ = std::move(Handler); }
  void SetOnSelect(TSelectEvent Handler) { OnSelect_ = std::move(Handler); }

  // The open browser while Execute runs, otherwise nullptr.
  TfrmPathDialog* Window() const { return Window_; }

 private:
  QWidget* OwnerWindow() const;
  void Initialise();
  void SelectionChanged(const QString& Path);
  template <typename Handler>
  void RunHandler(Handler&& Run);

  QPointer<TfrmPathDialog> Window_;
  QString Title_;
  QString Directory_;
  bool ShowStatus_ = false;
  QString StatusText_;
  TRootItem RootItem_ = riMyComputer;
  int Tag_ = 0;
  TShowEvent OnShow_;
  TSelectEvent OnSelect_;
};

// The folder at the top of the tree for Root.
QString RootItemPath(TRootItem Root);

}  // namespace larkspan
