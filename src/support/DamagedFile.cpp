/*
 * Renames a file to the first free timestamped name, giving up after 100 taken ones.
 */
#include "support/DamagedFile.h"

#include <QFile>
#include <QFileInfo>

namespace larkspan {

QString SetAsideDamaged(const QString& File, const QDateTime& Now) {
  const QString Base =
      File + QStringLiteral(".damaged-") + Now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int Attempt = 1; Attempt <= 100; ++Attempt) {
    const QString Name = Attempt == 1 ? Base : Base + u'-' + QString::number(Attempt);
    // exists follows links, so a dangling link, which takes up the name too, needs isSymLink.
    if (QFileInfo::exists(Name) || QFileInfo(Name).isSymLink()) continue;
    return QFile::rename(File, Name) ? Name : QString();
  }
  return QString();
}

}  // namespace larkspan
