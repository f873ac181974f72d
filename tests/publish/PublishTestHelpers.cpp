#include "PublishTestHelpers.h"

#include "support/Error.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace larkspan::test {

QByteArray ReadFileBytes(const QString& Path) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + Path.toStdString());
  return File.readAll();
}

void WriteFileBytes(const QString& Path, const QByteArray& Data) {
  QFile File(Path);
  if (!File.open(QIODevice::WriteOnly) || File.write(Data) != Data.size())
    throw std::runtime_error("cannot write " + Path.toStdString());
}

QStringList FolderNames(const QString& Folder) {
  return QDir(Folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString MakeProgramFolder(const QString& Root, const QList<QPair<QString, QByteArray>>& Schemes) {
  const QString Folder = Root + QLatin1String("/program/");
  QDir().mkpath(Folder + QLatin1String("schemes"));
  for (const auto& [Name, Text] : Schemes) WriteFileBytes(Folder + "schemes/" + Name, Text);
  return Folder;
}

void MakeGalleryFolders(const QString& DestFolder) {
  QDir().mkpath(DestFolder + QLatin1String("/thumbs"));
  QDir().mkpath(DestFolder + QLatin1String("/images"));
}

}  // namespace larkspan::test
