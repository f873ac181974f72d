/*
 * Reduces a folder's different spellings to one comparable path.
 */
#include "publish/GalleryLayout.h"

#include <QDir>
#include <QFileInfo>

namespace larkspan {

QString GalleryIdentity(const QString& Folder) {
  const QString Canonical = QFileInfo(Folder).canonicalFilePath();
  // Empty means nothing exists there; below, cleanPath edits text only, leaving links unresolved.
  if (!Canonical.isEmpty()) return Canonical;
  return QDir::cleanPath(QDir::current().absoluteFilePath(Folder));
}

}  // namespace larkspan
