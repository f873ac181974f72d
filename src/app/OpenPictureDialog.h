#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace larkspan {

// The photo files offered by the add-photos dialog: pairs of description and patterns; "All"
// holds every extension IsPhotoFileName accepts, and each kind has its own entry.
inline constexpr const char* kPictureFilter =
    "All (*.jpg;*.jpeg;*.bmp;*.heic;*.heif;*.hif;*.avif;*.webp;*.png;*.tif;*.tiff)|"
    "*.jpg;*.jpeg;*.bmp;*.heic;*.heif;*.hif;*.avif;*.webp;*.png;*.tif;*.tiff|"
    "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
    "HEIF Image File (*.heic;*.heif;*.hif)|*.heic;*.heif;*.hif|AVIF Image File (*.avif)|*.avif|"
    "WebP Image File (*.webp)|*.webp|PNG Image File (*.png)|*.png|"
    "TIFF Image File (*.tif;*.tiff)|*.tif;*.tiff";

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
