#include "app/PhotoListView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace larkspan {

namespace {

// Draws the drop-target mark as a frame around the item under a drag.
class TDropMarkDelegate : public QStyledItemDelegate {
 public:
  explicit TDropMarkDelegate(TPhotoListView* View) : QStyledItemDelegate(View), View_(View) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override {
    QStyledItemDelegate::paint(Painter, Option, Index);
    if (Index != View_->DropTarget()) return;
    Painter->save();
    Painter->setPen(QPen(Option.palette.color(QPalette::Highlight), 2));
    Painter->drawRect(Option.rect.adjusted(1, 1, -1, -1));
    Painter->restore();
  }

 private:
  TPhotoListView* View_;
};

// The local files and folders a drag from another program carries.
QStringList LocalPathsOf(const QMimeData* Data) {
  QStringList paths;
  if (!Data || !Data->hasUrls()) return paths;
  for (const QUrl& url : Data->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  return paths;
}

}  // namespace

TPhotoListView::TPhotoListView(QWidget* Parent) : QListWidget(Parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setAutoScroll(false);  // the owner scrolls near the edges during a drag
  setItemDelegate(new TDropMarkDelegate(this));
  setAcceptDrops(true);  // files from other programs; items move by the list's own drag
}

void TPhotoListView::ScrollBy(int Dx, int Dy) {
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() + Dx);
  verticalScrollBar()->setValue(verticalScrollBar()->value() + Dy);
}

int TPhotoListView::SelectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TPhotoListView::SelectRow(int Row) {
  Q_ASSERT_X(Row >= 0 && Row < count(), "TPhotoListView::SelectRow", "no such row");
  selectionModel()->select(model()->index(Row, 0), QItemSelectionModel::ClearAndSelect);
}

void TPhotoListView::mousePressEvent(QMouseEvent* Event) {
  QListWidget::mousePressEvent(Event);
  PressedItem_ = QPersistentModelIndex();
  if (Event->button() == Qt::LeftButton && indexAt(Event->position().toPoint()).isValid()) {
    PressedItem_ = indexAt(Event->position().toPoint());
    PressPos_ = Event->position().toPoint();
  }
}

void TPhotoListView::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  if (!PressedItem_.isValid() || !(Event->buttons() & Qt::LeftButton)) {
    QListWidget::mouseMoveEvent(Event);
    return;
  }
  // A press on an item only ever starts a drag; it never drags the selection along.
  if (!Dragging_ && (pos - PressPos_).manhattanLength() >= QApplication::startDragDistance())
    BeginDrag(pos);
  if (Dragging_) DragTo(pos);
}

void TPhotoListView::mouseReleaseEvent(QMouseEvent* Event) {
  PressedItem_ = QPersistentModelIndex();
  if (Dragging_) EndDrag(Event->position().toPoint());
  QListWidget::mouseReleaseEvent(Event);
}

void TPhotoListView::keyPressEvent(QKeyEvent* Event) {
  if (Dragging_ && Event->key() == Qt::Key_Escape) {
    PressedItem_ = QPersistentModelIndex();
    EndDrag(viewport()->mapFromGlobal(QCursor::pos()));
    return;
  }
  QListWidget::keyPressEvent(Event);
}

void TPhotoListView::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  QListWidget::currentChanged(Current, Previous);
  // Auto-scroll is off for the drag's own edge scrolling, which would also stop the list
  // following the keyboard: the item the user works on must always be in view.
  if (Current.isValid()) scrollTo(Current, QAbstractItemView::EnsureVisible);
}

void TPhotoListView::dragEnterEvent(QDragEnterEvent* Event) {
  const bool files = !LocalPathsOf(Event->mimeData()).isEmpty();
  if (files)
    Event->acceptProposedAction();
  else
    Event->ignore();
  SetFilesOver(files);
}

void TPhotoListView::dragMoveEvent(QDragMoveEvent* Event) {
  if (!FilesOver_) {
    Event->ignore();
    return;
  }
  Event->acceptProposedAction();
  // The photos will take this item's place; over empty space they go to the end.
  SetDropTarget(indexAt(Event->position().toPoint()));
}

void TPhotoListView::dragLeaveEvent(QDragLeaveEvent* Event) {
  SetFilesOver(false);
  if (!Dragging_) SetDropTarget(QModelIndex());
  Event->accept();
}

void TPhotoListView::dropEvent(QDropEvent* Event) {
  SetFilesOver(false);
  const QStringList paths = LocalPathsOf(Event->mimeData());
  const int row = indexAt(Event->position().toPoint()).row();
  SetDropTarget(QModelIndex());
  if (paths.isEmpty()) {
    Event->ignore();
    return;
  }
  Event->acceptProposedAction();
  if (OnDropFiles_) OnDropFiles_(paths, row);
}

void TPhotoListView::paintEvent(QPaintEvent* Event) {
  QListWidget::paintEvent(Event);
  if (!FilesOver_) return;
  QPainter painter(viewport());
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
}

void TPhotoListView::SetFilesOver(bool Over) {
  if (Over == FilesOver_) return;
  FilesOver_ = Over;
  viewport()->update();
}

void TPhotoListView::BeginDrag(const QPoint& Pos) {
  Dragging_ = true;
  Inside_ = false;
  QApplication::setOverrideCursor(Qt::DragMoveCursor);
  grabKeyboard();  // Esc cancels the drag wherever the focus is
  Q_UNUSED(Pos);
}

void TPhotoListView::DragTo(const QPoint& Pos) {
  const bool inside = viewport()->rect().contains(Pos);
  bool accept = false;
  if (inside) {
    const QModelIndex under = indexAt(Pos);
    if (under.isValid()) SetDropTarget(under);
    accept = FireDragOver(Pos, Inside_ ? dsDragMove : dsDragEnter);
    Inside_ = true;
  } else if (Inside_) {
    // The leave event still sees the mark; the list removes it afterwards.
    FireDragOver(Pos, dsDragLeave);
    SetDropTarget(QModelIndex());
    Inside_ = false;
  }
  if (!Dragging_) return;  // a handler may have ended the drag
  QApplication::changeOverrideCursor(accept ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
}

void TPhotoListView::EndDrag(const QPoint& Pos) {
  Dragging_ = false;
  Inside_ = false;
  releaseKeyboard();
  QApplication::restoreOverrideCursor();
  SetDropTarget(QModelIndex());
  const bool onList = viewport()->rect().contains(Pos);
  if (OnEndDrag_) OnEndDrag_(onList ? this : nullptr, Pos.x(), Pos.y());
}

bool TPhotoListView::FireDragOver(const QPoint& Pos, TDragState State) {
  bool accept = false;
  if (OnDragOver_) OnDragOver_(this, Pos.x(), Pos.y(), State, accept);
  return accept;
}

void TPhotoListView::SetDropTarget(const QModelIndex& Index) {
  if (QPersistentModelIndex(Index) == DropTarget_) return;
  DropTarget_ = Index;
  viewport()->update();
}

}  // namespace larkspan
