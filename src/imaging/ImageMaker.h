#pragma once

#include "imaging/DecodePlan.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace larkspan {

// The one maker of an image's bytes: SourceFile decoded from Source at best quality, fitted into
// the box and encoded as a progressive JPEG file of the box's quality. A stream or content that
// fails gives way to the file itself, so the image, or the failure, is always the one the file
// gives. Raises the file's Error.
QByteArray MakeImageJpeg(const QString& SourceFile, const TDecodeSource& Source,
                         const TImageBox& Box);

// An image's bytes and whether the JPEG they were decoded from was damaged: decoded past
// corrupt or missing data (TJpegErrorManager::Damaged). Other kinds are never found damaged:
// their readers decode what they can or refuse the file.
struct TImageJpeg {
  QByteArray Data;
  bool Damaged = false;
  bool ProfileIgnored = false;  // the source's colour profile was set aside (IsProfileIgnored)
};

// MakeImageJpeg, telling whether the source was damaged. A damaged JPEG is never transcoded
// (TranscodeForBoxes), so its damage reaches the decoder; DC scans serve only a file that
// reaches its end marker, and damage in its AC scans alone is not seen from them.
TImageJpeg MakeImage(const QString& SourceFile, const TDecodeSource& Source, const TImageBox& Box);

// MakeImageJpeg from the file itself.
QByteArray ResizedJpegData(const QString& Source, int MaxWidth, int MaxHeight,
                           std::uint8_t Quality);

// Loads Source at best quality fitted into the box and writes it to Dest as a progressive JPEG.
// Dest is replaced atomically (SaveFileData): on failure the earlier file stays as it was.
void SaveResizedJpeg(const QString& Source, const QString& Dest, int MaxWidth, int MaxHeight,
                     std::uint8_t Quality);

}  // namespace larkspan
