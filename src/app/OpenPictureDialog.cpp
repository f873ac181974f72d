#include "app/OpenPictureDialog.h"

#include <QFileDialog>
#include <QGridLayout>

#include "app/PicturePane.h"

namespace larkspan {

namespace {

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

}  // namespace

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
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(QtNameFilters(Filter));
  if (!InitialFolder.isEmpty()) dialog.setDirectory(InitialFolder);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files;
}

}  // namespace larkspan
