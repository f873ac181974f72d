#pragma once

// WebP, PNG and TIFF photos, decoded by Qt's image plugins; their orientation and colour
// profile are read from the file by PluginMetadata, since Qt would apply the one and drop the
// other.

#include <QFile>
#include <QImage>
#include <QString>

#include "imaging/PictureFile.h"
#include "imaging/base/PictureLimits.h"
#include "imaging/colour/ColourProfile.h"

namespace larkspan {

// The most bytes a pixel takes while a photo is read: Qt's picture at up to 8 bytes (16 bits a
// channel) beside its 32-bit copy for laying it on white.
constexpr qint64 kPluginPeakBytesPerPixel = 12;

// The most pixels such a photo may declare: within the picture budget (about 179 megapixels).
constexpr qint64 kMaxPluginPixels = kPictureMemoryBudget / kPluginPeakBytesPerPixel;

// For QImageReader::setAllocationLimit: a picture within kMaxPluginPixels at 8 bytes a pixel,
// in megabytes.
int PluginReaderAllocationLimitMb();

// The first frame or page of the file FileName of a prQtPlugin Format, read by its reader
// alone (a file holding another format is damaged), turned upright by its Exif orientation,
// transparent pixels laid on white. Grey pictures keep their levels unless a grey profile tags
// them.
// Raises "Cannot open file %s", "The picture %s is too large (%d x %d)" (checked before any
// pixel is decoded) or "The photo %s cannot be read: %s" with our chunk scan's reason (checked
// before the reader sees the file) or the reader's.
TDecodedPicture ReadPluginPicture(const QString& FileName, const TPictureFormat& Format);

// The size of the photo FileName of Format as it is shown, turned by its Exif orientation, and
// whether that orientation is other than 1, read without decoding; raises what
// ReadPluginPicture would for a file it cannot open or whose chunks it refuses
// (PluginMetadata.h).
TShownSize PluginHeaderSize(const QString& FileName, const TPictureFormat& Format);

// The most memory reading File of Format is expected to take, from the size it declares; 0 when
// that cannot be read or its chunks are refused.
qint64 PluginLoadingMemory(QFile& File, const TPictureFormat& Format);

}  // namespace larkspan
