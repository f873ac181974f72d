#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace larkspan {

// The photo files offered by the add-photos dialog: pairs of description and patterns.
inline constexpr const char* kPictureFilter =
    "All (*.jpg;*.jpeg;*.bmp)|*.jpg;*.jpeg;*.bmp|JPEG Image File (*.jpg)|*.jpg|"
    "JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp";

// Turns "Description (x)|*.a;*.b|..." into Qt's name filters "Description (*.a *.b)".
QStringList QtNameFilters(const QString& Filter);

// Lets the user choose several existing files, starting in InitialFolder ("" lets the
// dialog choose). Returns the chosen paths, the first chosen first, or nothing on Cancel.
std::optional<QStringList> ExecuteOpenPictureDialog(QWidget* Parent, const QString& InitialFolder,
                                                    const QString& Filter);

}  // namespace larkspan
