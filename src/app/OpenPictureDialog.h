#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace larkspan {

// The photo files offered by the add-photos dialog, from the format table: pairs of description
// and patterns, "All (*.jpg;*.jpeg;...)|*.jpg;*.jpeg;..." holding every extension
// IsPhotoFileName accepts, then each published format's entry with its label.
QString PictureFilter();

// Turns "Description (x)|*.a;*.b|..." into Qt's name filters "Description (*.a *.b)".
QStringList QtNameFilters(const QString& Filter);

// The size the dialog opens at first: its file list shows the name, size, type and date of a
// photo in full beside the picture pane.
inline constexpr QSize kOpenPictureDialogSize(900, 540);

// Lets the user choose several existing files, starting in InitialFolder ("" lets the
// dialog choose), at the size the user last gave it (within the screen). Returns the chosen
// paths, the first chosen first, or nothing on Cancel.
std::optional<QStringList> ExecuteOpenPictureDialog(QWidget* Parent, const QString& InitialFolder,
                                                    const QString& Filter);

// The size the dialog had when it last closed in this run, invalid before; the window stores
// it from one start to the next and sets it back at the start.
QSize OpenPictureDialogSize();
void SetOpenPictureDialogSize(QSize Size);

}  // namespace larkspan
