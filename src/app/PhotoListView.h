#pragma once

#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPoint>
#include <functional>

namespace larkspan {

enum TDragState { dsDragEnter, dsDragMove, dsDragLeave };

// The photo list: one column of file paths, single selection, read-only, and dragging of an
// item inside the list. A drag starts when the left button is pressed on an item and the
// mouse moves; it shows only the drag cursor. While it runs, the list keeps a drop-target
// mark on the item under the cursor (over empty space the mark stays; leaving the list
// removes it) and reports every move over the list to OnDragOver, in viewport coordinates;
// when the button is released anywhere, or Esc is pressed, it reports OnEndDrag.
// It also takes drops of local files and folders from other programs (a file manager's
// text/uri-list), framing itself and marking the item under the cursor while such a drag is
// over it, and hands their paths and the row of that item (-1 over empty space) to
// OnDropFiles.
class TPhotoListView : public QListWidget {
  Q_OBJECT

 public:
  using TDragOverHandler =
      std::function<void(QObject* Source, int X, int Y, TDragState State, bool& Accept)>;
  using TEndDragHandler = std::function<void(QObject* Target, int X, int Y)>;
  using TDropFilesHandler = std::function<void(const QStringList& Paths, int Row)>;

  explicit TPhotoListView(QWidget* Parent = nullptr);

  void SetOnDragOver(TDragOverHandler Handler) { OnDragOver_ = std::move(Handler); }
  void SetOnEndDrag(TEndDragHandler Handler) { OnEndDrag_ = std::move(Handler); }
  void SetOnDropFiles(TDropFilesHandler Handler) { OnDropFiles_ = std::move(Handler); }

  // The item marked as drop target, or an invalid index.
  QPersistentModelIndex DropTarget() const { return DropTarget_; }
  bool Dragging() const { return Dragging_; }
  // True while files from another program are dragged over the list.
  bool FilesOver() const { return FilesOver_; }

  // Scrolls the contents by Dx, Dy pixels.
  void ScrollBy(int Dx, int Dy);

  // The row of the selected item, or -1.
  int SelectedRow() const;
  void SelectRow(int Row);

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dragLeaveEvent(QDragLeaveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  void BeginDrag(const QPoint& Pos);
  void DragTo(const QPoint& Pos);
  void EndDrag(const QPoint& Pos);
  bool FireDragOver(const QPoint& Pos, TDragState State);
  void SetDropTarget(const QModelIndex& Index);
  void SetFilesOver(bool Over);

  TDragOverHandler OnDragOver_;
  TEndDragHandler OnEndDrag_;
  TDropFilesHandler OnDropFiles_;
  QPersistentModelIndex PressedItem_;
  QPoint PressPos_;
  QPersistentModelIndex DropTarget_;
  bool Dragging_ = false;
  bool Inside_ = false;
  bool FilesOver_ = false;
};

}  // namespace larkspan
