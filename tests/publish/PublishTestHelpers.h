#pragma once

#include "ErrorMessage.h"
#include "publish/GalleryImages.h"
#include "publish/PublishOptions.h"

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

// Photo Index's thumbnail and photo, each decided (DecideImage) and made (MakeImageNow) at once,
// as the run makes them in the photo's turn. MakeThumbnail returns true when it decoded a
// damaged JPEG.
bool MakeThumbnail(const TPublishOptions& Run, const QString& SourceFile, int Index);
TImagesMade MakePhoto(const TPublishOptions& Run, const QString& SourceFile, int Index);

}  // namespace larkspan::test
