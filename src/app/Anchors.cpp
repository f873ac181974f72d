/*
 * Re-places child widgets when their parent is resized, and fits labels to their text. Install
 * gives each parent with placed children one keeper, owned by that parent, which records their
 * geometry and the parent's size. Each later resize computes places from that record, not from the
 * current geometry, so rounding or repeated resizing never adds up to a drift.
 */
#include "app/Anchors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QWidget>

namespace larkspan {

namespace {

QString TextProperty(const QWidget* Widget, const char* Name) {
  return Widget->property(Name).toString().trimmed().toLower();
}

bool HasPlacement(const QWidget* Widget) {
  return !TextProperty(Widget, "align").isEmpty() || !TextProperty(Widget, "anchors").isEmpty();
}

// One edge of an anchored child: keeps its distance to the near edge, the far edge, or both.
void PlaceSpan(int& Pos, int& Length, int LaidPos, int LaidLength, int LaidParent, int Parent,
               bool Near, bool Far) {
  // A child at 150, 40 long, in a parent of 200 has a far margin of 10. At a parent size of 260,
  // Far alone moves it to 210; Near and Far stretch it to 100.
  const int farMargin = LaidParent - (LaidPos + LaidLength);
  if (Near && Far) {
    Pos = LaidPos;
    Length = Parent - LaidPos - farMargin;
  } else if (Far) {
    Pos = Parent - farMargin - LaidLength;
    Length = LaidLength;
  } else {
    Pos = LaidPos;
    Length = LaidLength;
  }
}

}  // namespace

TAnchorKeeper::TAnchorKeeper(QWidget* Parent) : QObject(Parent), Parent_(Parent) {
  Parent->installEventFilter(this);
}

void TAnchorKeeper::Install(QWidget* Root) {
  QHash<QWidget*, TAnchorKeeper*> keepers;
  for (QWidget* child : Root->findChildren<QWidget*>()) {
    QWidget* parent = child->parentWidget();
    if (!parent || !HasPlacement(child)) continue;
    TAnchorKeeper*& keeper = keepers[parent];
    if (!keeper) keeper = new TAnchorKeeper(parent);
    keeper->Add(child);
  }
  // Only after every child is recorded: placing one may resize a widget that is itself a parent,
  // whose children must be measured against its laid-out size.
  for (TAnchorKeeper* keeper : std::as_const(keepers)) keeper->Apply();
}

void TAnchorKeeper::Add(QWidget* Child) {
  TEntry entry;
  entry.Widget = Child;
  entry.Align = TextProperty(Child, "align");
  const QString anchors = TextProperty(Child, "anchors");
  // A list replaces all four defaults, so "right" alone moves the child instead of stretching it.
  if (!anchors.isEmpty()) {
    const QStringList sides = anchors.split(u',', Qt::SkipEmptyParts);
    const auto has = [&](const char* side) { return sides.contains(QString::fromLatin1(side)); };
    entry.Left = has("left");
    entry.Top = has("top");
    entry.Right = has("right");
    entry.Bottom = has("bottom");
  }
  entry.Laid = Child->geometry();
  entry.ParentSize = Parent_->size();
  Entries_.append(entry);
}

QRect TAnchorKeeper::PlaceOf(const TEntry& Entry) const {
  const QRect contents = Parent_->contentsRect();
  // Alignment wins over anchors. Aligned children make no room for each other: "client" takes the
  // whole contents.
  if (Entry.Align == u"client") return contents;
  if (Entry.Align == u"top")
    return QRect(contents.left(), contents.top(), contents.width(), Entry.Laid.height());
  if (Entry.Align == u"left")
    return QRect(contents.left(), contents.top(), Entry.Laid.width(), contents.height());
  int x = 0, y = 0, width = 0, height = 0;
  PlaceSpan(x, width, Entry.Laid.x(), Entry.Laid.width(), Entry.ParentSize.width(),
            Parent_->width(), Entry.Left, Entry.Right);
  PlaceSpan(y, height, Entry.Laid.y(), Entry.Laid.height(), Entry.ParentSize.height(),
            Parent_->height(), Entry.Top, Entry.Bottom);
  return QRect(x, y, width, height);
}

void TAnchorKeeper::Apply() {
  for (const TEntry& entry : std::as_const(Entries_))
    if (entry.Widget) entry.Widget->setGeometry(PlaceOf(entry));
}

bool TAnchorKeeper::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Parent_ && Event->type() == QEvent::Resize) Apply();
  return QObject::eventFilter(Watched, Event);
}

void FitAutoSizeLabels(QWidget* Root) {
  for (QLabel* label : Root->findChildren<QLabel*>())
    if (label->property("autoSize").toBool()) label->adjustSize();
}

void KeepCaptionClear(QLabel& Caption, const QWidget& Control) {
  constexpr int kGap = 4;
  constexpr int kMostTenths = 10;  // a pixel less between letters at most
  // With the caption at 10 and the control at 80, 66 pixels remain. The width is measured before
  // each step, so a caption that fits keeps its spacing; one still too wide after ten steps stays
  // at -1.0.
  const int room = Control.x() - kGap - Caption.x();
  QFont font = Caption.font();
  for (int tenths = 1;
       tenths <= kMostTenths && QFontMetrics(font).horizontalAdvance(Caption.text()) > room;
       ++tenths)
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1 * tenths);
  Caption.setFont(font);
  Caption.adjustSize();
}

}  // namespace larkspan
