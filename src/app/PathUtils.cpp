/*
 * Splits paths at their last slash as plain text, never looking at the disk, and sorts path lists.
 */
#include "app/PathUtils.h"

#include <QCollator>
#include <algorithm>

namespace larkspan {

QString ExtractFileDir(const QString& FileName) {
  const qsizetype slash = FileName.lastIndexOf(u'/');
  if (slash < 0) return QString();
  return FileName.left(slash == 0 ? 1 : slash);
}

QString ExtractFileName(const QString& FileName) {
  // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole text is the name.
  return FileName.mid(FileName.lastIndexOf(u'/') + 1);
}

void SortByLocaleIgnoringCase(QStringList& Paths) {
  QCollator collator;  // the user's locale
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(Paths.begin(), Paths.end(),
                   [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

}  // namespace larkspan
