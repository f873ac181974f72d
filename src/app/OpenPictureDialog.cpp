#include "app/OpenPictureDialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include "app/PicturePane.h"
#include "imaging/PictureFormats.h"

namespace larkspan {

namespace {

// The size the user last gave the dialog in this run, as QFileDialog keeps its last folder.
QSize LastSize;

// "All (*.jpg;*.bmp)" -> "All": Qt reads the patterns from the parentheses at the end.
QString DescriptionWithoutPatterns(const QString& Description) {
  const qsizetype open = Description.lastIndexOf(u'(');
  if (open < 0 || !Description.endsWith(u')')) return Description.trimmed();
  return Description.left(open).trimmed();
}

// The picture pane to the right of the dialog's folder and file views.
void AddPicturePane(QFileDialog& Dialog) {
  auto* grid = qobject_cast<QGridLayout*>(Dialog.layout());
  if (!grid) return;
  auto* pane = new TPicturePane(&Dialog);
  grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(&Dialog, &QFileDialog::currentChanged, pane, &TPicturePane::ShowFile);
}

// The detail view's size, type and date columns as wide as their texts, whenever they
// change: Qt's fixed widths cut them ("15....MiB").
void FitDetailColumns(QFileDialog& Dialog) {
  auto* details = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (details == nullptr) return;
  QHeaderView* header = details->header();
  for (int column = 1; column < header->count(); ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// "*.a;*.b" for the extensions of Format.
QString PatternsOf(const TPictureFormat& Format) {
  QStringList patterns;
  ForEachWord(Format.Extensions, [&](std::string_view extension) {
    patterns.append(QStringLiteral("*.") +
                    QLatin1String(extension.data(), static_cast<qsizetype>(extension.size())));
  });
  return patterns.join(u';');
}

QString FilterEntry(const QString& Label, const QString& Patterns) {
  return Label + QStringLiteral(" (") + Patterns + QStringLiteral(")|") + Patterns;
}

}  // namespace

QString PictureFilter() {
  QStringList all;
  QStringList entries;
  for (const TPictureFormat& format : kPictureFormats) {
    if (!format.Published()) continue;
    all.append(PatternsOf(format));
    entries.append(FilterEntry(QLatin1String(format.DialogLabel), PatternsOf(format)));
  }
  entries.prepend(FilterEntry(QStringLiteral("All"), all.join(u';')));
  return entries.join(u'|');
}

QStringList QtNameFilters(const QString& Filter) {
  const QStringList parts = Filter.split(u'|');
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    result.append(DescriptionWithoutPatterns(parts[i]) + QStringLiteral(" (") + patterns + u')');
  }
  return result;
}

std::optional<QStringList> ExecuteOpenPictureDialog(QWidget* Parent, const QString& InitialFolder,
                                                    const QString& Filter) {
  QFileDialog dialog(Parent);
  // Qt's own dialog: the desktop's dialogs take no pane of ours.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  AddPicturePane(dialog);
  FitDetailColumns(dialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(QtNameFilters(Filter));
  if (!InitialFolder.isEmpty()) dialog.setDirectory(InitialFolder);
  QSize size = LastSize.isValid() ? LastSize : kOpenPictureDialogSize;
  if (const QScreen* screen = (Parent != nullptr ? Parent->screen() : dialog.screen()))
    size = size.boundedTo(screen->availableGeometry().size());
  dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
  const int result = dialog.exec();
  LastSize = dialog.size();
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files;
}

QSize OpenPictureDialogSize() {
  return LastSize;
}

void SetOpenPictureDialogSize(QSize Size) {
  LastSize = Size.isValid() ? Size : QSize();
}

}  // namespace larkspan
