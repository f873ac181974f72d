#pragma once

// What the APP markers libjpeg saved while reading a header say about the picture: its Exif
// orientation and its colours. The decoder asks the library to keep APP1 and APP2 markers.

#include <cstdio>

#include <jpeglib.h>

#include <QByteArray>

#include "imaging/base/DecodedPicture.h"
#include "imaging/base/ExifOrientation.h"

namespace larkspan {

// Whether a marker libjpeg saved is an Exif APP1 marker.
bool IsExifMarker(jpeg_saved_marker_ptr Marker);

// The orientation given by the first Exif APP1 marker that libjpeg saved.
TExifOrientation JpegExifOrientation(const jpeg_decompress_struct& Info);

// The ICC profile carried by the APP2 "ICC_PROFILE" markers in the list (libjpeg keeps them
// only when asked with jpeg_save_markers); empty unless the chunks form one whole profile,
// each sequence number from 1 to the count present once.
QByteArray JpegIccProfile(jpeg_saved_marker_ptr Markers);

// What a JPEG's pixels are to be converted from: its profile, or Adobe RGB when only Exif says
// so (ExifSaysAdobeRgb).
TColourSource JpegColourSource(const jpeg_decompress_struct& Info);

}  // namespace larkspan
