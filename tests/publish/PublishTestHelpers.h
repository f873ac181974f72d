#pragma once

#include "ErrorMessage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace larkspan::test {

// WriteFile (TestFiles.h) that throws when the file cannot be written: a test goes no further.
void WriteFileBytes(const QString& Path, const QByteArray& Data);

// The names in Folder, hidden ones included, sorted.
QStringList FolderNames(const QString& Folder);

// A destination folder with its "thumbs" and "images" subfolders, as the run's check makes it.
void MakeGalleryFolders(const QString& DestFolder);

}  // namespace larkspan::test
