#pragma once

// CMYK TIFF photos that carry a CMYK profile, read with libtiff: Qt's TIFF reader turns CMYK
// into RGB by the plain formula itself and has no CMYK picture to hand the inks over in, so
// the inks are read here and brought to sRGB through the profile while they are at hand, as a
// CMYK JPEG's are.

#include <QFile>
#include <QImage>
#include <QString>
#include <optional>

namespace larkspan {

// The first directory of the TIFF file open in File as Format_BGR888 (as stored, not turned),
// its inks converted through Icc, when it holds 8- or 16-bit CMYK inks (an alpha channel laid
// on white paper) and Icc is a CMYK source profile; nothing otherwise, for Qt's reader to read
// as before. Reads from the file's start. Raises "The picture %s is too large (%d x %d)"
// before any pixel memory is taken, "The photo %s cannot be read: %s" with libtiff's reason, or
// "Out of memory".
std::optional<QImage> ReadProfiledCmykTiff(QFile& File, const QString& FileName,
                                           const QByteArray& Icc);

}  // namespace larkspan
