#pragma once

// CMYK TIFF photos that carry a CMYK profile, read with libtiff: Qt's TIFF reader turns CMYK
// into RGB by the plain formula itself and has no CMYK picture to hand the inks over in, so
// the inks are read here and brought to sRGB through the profile while they are at hand, as a
// CMYK JPEG's are.

#include <QFile>
#include <QString>
#include <optional>

#include "imaging/PluginMetadata.h"
#include "imaging/colour/ColourProfile.h"

namespace larkspan {

// The first directory of the TIFF file open in File, when it holds 8- or 16-bit CMYK inks (an
// alpha channel laid on white paper) and Metadata's profile is a CMYK source profile: its inks
// converted through the profile to Format_BGR888, turned upright by Metadata's orientation,
// with nothing left to convert. Nothing otherwise, for Qt's reader to read as before. Reads
// from the file's start. Raises "The picture %s is too large (%d x %d)" before any pixel memory
// is taken, "The photo %s cannot be read: %s" with libtiff's reason, or "Out of memory".
std::optional<TDecodedPicture> ReadProfiledCmykTiff(QFile& File, const QString& FileName,
                                                    const TPictureMetadata& Metadata);

}  // namespace larkspan
