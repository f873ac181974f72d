#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QLabel;
class QWidget;

namespace larkspan {

// Keeps children placed by the dynamic properties that a window's .ui file gives them:
//   "align"   "top", "left" or "client": the child fills that side of the parent's contents;
//   "anchors" a comma list of "left", "top", "right", "bottom": the edges whose distance to
//             the parent's edge stays as laid out (default "left,top").
class TAnchorKeeper : public QObject {
 public:
  // Installs keepers for every child below Root that carries one of the properties.
  // Call once the widgets have their laid-out places (right after setupUi).
  static void Install(QWidget* Root);

  // Places the children of Parent again for its current size.
  void Apply();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TEntry {
    QPointer<QWidget> Widget;
    QString Align;
    bool Left = true, Top = true, Right = false, Bottom = false;
    QRect Laid;        // place in the parent as laid out
    QSize ParentSize;  // the parent's size at that time
  };

  explicit TAnchorKeeper(QWidget* Parent);
  void Add(QWidget* Child);
  QRect PlaceOf(const TEntry& Entry) const;

  QWidget* Parent_;
  QList<TEntry> Entries_;
};

// Gives every label below Root whose "autoSize" property is true the size of its text.
void FitAutoSizeLabels(QWidget* Root);

// Leaves at least 4 pixels between the end of Caption's text and Control, the control it names
// on the same row, by setting the caption's letters closer where the text would come nearer.
// Neither moves; the caption is sized to its text.
void KeepCaptionClear(QLabel& Caption, const QWidget& Control);

}  // namespace larkspan
