#pragma once

#include <QString>
#include <QStringList>

namespace larkspan {

// The extensions of the photo files the program reads, with their dots, as the Add dialog's
// filter lists them (the reader is chosen by PictureKindOf).
inline constexpr const char* kPhotoExtensions[] = {
    ".jpg", ".jpeg", ".bmp", ".heic", ".heif", ".hif", ".avif", ".webp", ".png", ".tif", ".tiff"};

// A file the Add dialog offers: one whose extension, in any case, has a reader (PictureKindOf).
bool IsPhotoFileName(const QString& Path);

// The photos among local paths dropped on the list: each photo file as it is, and for a
// folder the photo files directly inside it (hidden ones and sub-folders left out).
// Anything else is left out; the order is that of the paths and of the folders' listings.
QStringList PhotosOfDroppedPaths(const QStringList& Paths);

// Paths given on the command line, made full against CurrentFolder: the existing photo
// files, in the order given, and the paths that are not.
struct TOpenedPhotos {
  QStringList Photos;
  QStringList Refused;
};
TOpenedPhotos PhotosOfArguments(const QStringList& Arguments, const QString& CurrentFolder);

}  // namespace larkspan
