#pragma once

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

// Lets the user choose several existing files, starting in InitialFolder ("" lets the
// dialog choose). Returns the chosen paths, the first chosen first, or nothing on Cancel.
std::optional<QStringList> ExecuteOpenPictureDialog(QWidget* Parent, const QString& InitialFolder,
                                                    const QString& Filter);

}  // namespace larkspan
