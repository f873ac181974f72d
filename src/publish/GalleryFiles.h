#pragma once

#include "publish/PublishOptions.h"

#include <QString>

namespace larkspan {

struct TPictureFormat;

// Gallery file names of photo Index (counted from 0); the number is Index + 1.
QString ThumbFileName(int Index);
QString PageFileName(int Index);
QString PhotoFileName(const TPublishOptions& Run, int Index);
// The same, for the photo's Format already looked up.
QString PhotoFileName(const TPublishOptions& Run, int Index, const TPictureFormat& Format);

// True for a photo of a format a browser cannot show (TPublishedAs::paJpeg in the format table,
// by its extension in any case): it is always published as a JPEG photo, never copied.
bool IsAlwaysPublishedAsJpeg(const QString& SourceFile);

// True when the run publishes a photo of Format as a copy of its own file (Resize off, and a
// format a browser shows).
bool IsPhotoCopied(const TPublishOptions& Run, const TPictureFormat& Format);
bool IsPhotoCopied(const TPublishOptions& Run, const QString& SourceFile);

}  // namespace larkspan
