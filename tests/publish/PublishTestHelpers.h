#pragma once

#include "ErrorMessage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace larkspan::test {

QByteArray ReadFileBytes(const QString& Path);
void WriteFileBytes(const QString& Path, const QByteArray& Data);

// The names in Folder, hidden ones included, sorted.
QStringList FolderNames(const QString& Folder);

// A program folder at Root with a "schemes" folder holding the given stylesheets (name, text).
QString MakeProgramFolder(const QString& Root, const QList<QPair<QString, QByteArray>>& Schemes);

// A destination folder with its "thumbs" and "images" subfolders, as the run's check makes it.
void MakeGalleryFolders(const QString& DestFolder);

}  // namespace larkspan::test
