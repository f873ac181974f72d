#pragma once

#include <QString>

namespace larkspan {

// Where a gallery keeps what a run makes, relative to the gallery folder; the pages link by
// the same names. Changing one here moves it for the run, the pages, the checks and the cleanup.
inline constexpr char kThumbsFolder[] = "thumbs";
inline constexpr char kImagesFolder[] = "images";
inline constexpr char kIndexPage[] = "index.html";
// Every image the gallery makes is a JPEG, whatever its source; a copy keeps its own extension.
inline constexpr char kMadeImageExtension[] = ".jpeg";
inline constexpr char kPageExtension[] = ".html";

// The folders a run writes into: the gallery folder itself ("") and its two image folders.
inline constexpr const char* kGalleryFolders[] = {"", kThumbsFolder, kImagesFolder};

// Full path of Name (a file or folder name, or "" for the folder itself) in Folder, one of
// kGalleryFolders, of the gallery at Gallery.
inline QString GalleryPath(const QString& Gallery, const char* Folder, const QString& Name = {}) {
  QString Path = Gallery;
  if (*Folder != '\0') Path += u'/' + QLatin1String(Folder);
  if (!Name.isEmpty()) Path += u'/' + Name;
  return Path;
}

inline QString IndexPagePath(const QString& Gallery) {
  return GalleryPath(Gallery, "", QLatin1String(kIndexPage));
}

// The gallery's numbered name of photo Index (counted from 0) with Extension: Index + 1.
inline QString NumberedName(int Index, const QString& Extension) {
  return QString::number(Index + 1) + Extension;
}

// Only an absolute path names a gallery, taken as entered: no "~", no leading blank.
inline bool IsFullPath(const QString& Text) {
  return Text.startsWith(u'/');
}

// One gallery by any path (a link to it, a trailing "/", "." or ".."): the folder as the file
// system knows it; for one that does not exist (any more), its absolute path, against the
// current folder, with "." and ".." resolved.
QString GalleryIdentity(const QString& Folder);

}  // namespace larkspan
