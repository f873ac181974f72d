#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace larkspan {

// Loads Source at best quality fitted into the box and returns it as a progressive JPEG file.
QByteArray ResizedJpegData(const QString& Source, int MaxWidth, int MaxHeight,
                           std::uint8_t Quality);

// Loads Source at best quality fitted into the box and writes it to Dest as a progressive JPEG.
// Dest is replaced atomically (SaveFileData): on failure the earlier file stays as it was.
void SaveResizedJpeg(const QString& Source, const QString& Dest, int MaxWidth, int MaxHeight,
                     std::uint8_t Quality);

}  // namespace larkspan
