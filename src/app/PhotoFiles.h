#pragma once

#include <QString>
#include <QStringList>

namespace larkspan {

// A file the Add dialog offers: one whose extension, in any case, names a published format
// (PictureFormatOf).
bool IsPhotoFileName(const QString& Path);

// Why a path given to the window was not added.
inline constexpr const char* kNotAPhotoKind = "not a photo kind this program reads";
inline constexpr const char* kNotFound = "not found";
inline constexpr const char* kAFolder = "a folder";

// The photo files among paths the user gave, and each path refused, as "path: reason".
struct TOpenedPhotos {
  QStringList Photos;
  QStringList Refused;
};

// The photos among local paths dropped on the list: each photo file as it is, and for a
// folder the photo files directly inside it (hidden ones and sub-folders left out), in the
// order of the paths and of the folders' listings; a file dropped with its folder, or twice,
// comes once. A dropped file that is no photo, or missing, is refused; what else a dropped
// folder holds (sidecars, raw files) is passed over without a word.
TOpenedPhotos PhotosOfDroppedPaths(const QStringList& Paths);

// Paths given on the command line, made full against CurrentFolder: the existing photo
// files, in the order given, and the paths that are not.
TOpenedPhotos PhotosOfArguments(const QStringList& Arguments, const QString& CurrentFolder);

// The one message naming the refused paths, or empty when there are none.
QString NotAddedMessage(const QStringList& Refused);

}  // namespace larkspan
