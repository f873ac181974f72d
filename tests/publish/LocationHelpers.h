#pragma once

// Photos that tell where they were taken, made at test time from a fixture with ImageMagick,
// cwebp and exiftool, and exiftool's reading of them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "RunTool.h"

namespace larkspan::test {

enum TPhotoKind { pkJpeg, pkPng, pkWebp };

// The extension the kind is saved with: ".jpg", ".png", ".webp".
QString KindExtension(TPhotoKind Kind);

// A small photo of the kind at Path (its extension as KindExtension says), with a camera
// maker, a date and an XMP title, and, when Located, an Exif GPS position and its XMP copy.
void MakeTaggedPhoto(const QString& Path, TPhotoKind Kind, bool Located);

// Every tag exiftool reads in the file but those of its location, of the file itself (name,
// size, dates), the name of the XMP packet's writer and the Exif block's byte order: one
// "[group] name: value" a line, sorted.
QList<QByteArray> TagsBesidesLocation(const QString& Path);

// True when exiftool finds any GPS tag or location in the file.
bool ExiftoolFindsLocation(const QString& Path);

}  // namespace larkspan::test
