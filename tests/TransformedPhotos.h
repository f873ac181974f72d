#pragma once

// WebP, PNG and AVIF photos whose files ask to be shown turned, mirrored or cropped, and the
// same kinds asking nothing, made in a test's folder by the tools such photos come from
// (ImageMagick, cwebp, exiftool, heif-enc; scripts/setup.sh installs them).

#include <QSize>
#include <QString>
#include <vector>

#include "HeifProperties.h"
#include "RunTool.h"
#include "TestFiles.h"

namespace larkspan::test {

struct TMadePhoto {
  QString Path;
  QSize Shown;               // as the file asks to be shown
  bool Transformed = false;  // it asks for a turn, a mirror or a crop
};

// The picture every photo holds, 64 x 48 as stored: white, a red block at the top left and a
// blue one at the bottom of the right half, so that a turn, a mirror and a crop of the left
// half each show.
inline QString MakeMarkedPng(const QString& Path) {
  RunTool(QStringLiteral("convert"),
          {"-size", "64x48", "xc:white", "-fill", "red", "-draw", "rectangle 0,0 15,11", "-fill",
           "blue", "-draw", "rectangle 32,24 63,47", "-strip", "PNG24:" + Path});
  return Path;
}

// The Exif orientation tag set as a camera or an editor sets it.
inline void SetExifOrientation(const QString& Path, int Orientation) {
  RunTool(QStringLiteral("exiftool"), {"-q", "-n", "-overwrite_original",
                                       "-Orientation=" + QString::number(Orientation), Path});
}

// The AVIF at Path with Property given to its primary image.
inline void AddPrimaryProperty(const QString& Path, const QByteArray& Property) {
  MustWrite(Path, WithPrimaryProperty(FileBytes(Path), Property));
}

// Makes the photos in Folder, each named for what its file asks: "oriented" ones carry Exif
// orientation 6 (a quarter turn clockwise), "turned.avif" an irot of a quarter turn,
// "mirrored.avif" an imir, "cropped.avif" a clap of the left half; "unturned.avif" an irot of
// no turn and "uncropped.avif" a clap of the whole picture ask for nothing, as the "plain" ones.
inline std::vector<TMadePhoto> MakeTransformedPhotos(const QString& Folder) {
  MustMakeFolder(Folder);
  const QString Png = MakeMarkedPng(Folder + QStringLiteral("/plain.png"));
  const auto At = [&Folder](const char* Name) { return Folder + u'/' + QLatin1String(Name); };
  RunTool(QStringLiteral("cwebp"), {"-quiet", "-lossless", Png, "-o", At("plain.webp")});
  RunTool(QStringLiteral("heif-enc"), {"-q", "90", "-o", At("plain.avif"), Png});
  MustCopy(At("plain.webp"), At("oriented.webp"));
  SetExifOrientation(At("oriented.webp"), 6);
  MustCopy(Png, At("oriented.png"));
  SetExifOrientation(At("oriented.png"), 6);
  const struct {
    const char* Name;
    QByteArray Property;
  } Avifs[] = {{"turned.avif", IrotProperty(1)},
               {"mirrored.avif", ImirProperty(0)},
               {"cropped.avif", ClapProperty(32, 48, -16, 0)},
               {"unturned.avif", IrotProperty(0)},
               {"uncropped.avif", ClapProperty(64, 48, 0, 0)}};
  for (const auto& Avif : Avifs) {
    MustCopy(At("plain.avif"), At(Avif.Name));
    AddPrimaryProperty(At(Avif.Name), Avif.Property);
  }
  const QSize Stored(64, 48), Turned(48, 64);
  return {{At("oriented.webp"), Turned, true},       {At("oriented.png"), Turned, true},
          {At("turned.avif"), Turned, true},         {At("mirrored.avif"), Stored, true},
          {At("cropped.avif"), QSize(32, 48), true}, {At("unturned.avif"), Stored, false},
          {At("uncropped.avif"), Stored, false},     {At("plain.webp"), Stored, false},
          {At("plain.png"), Stored, false},          {At("plain.avif"), Stored, false}};
}

}  // namespace larkspan::test
