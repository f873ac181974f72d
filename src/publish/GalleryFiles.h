#pragma once

#include "publish/PublishOptions.h"

#include <QString>

namespace larkspan {

struct TPictureFormat;

// Gallery file names of photo Index (counted from 0); the number is Index + 1.
QString ThumbFileName(int Index);
QString PageFileName(int Index);
QString PhotoFileName(const TPublishOptions& Run, int Index);
// The same, for the photo's Format already looked up and whether it is copied (IsPhotoCopied).
QString PhotoFileName(const TPublishOptions& Run, int Index, const TPictureFormat& Format,
                      bool Copied);

// True when the run publishes a photo of Format as a copy of its own file: Resize off, and a
// format a browser shows as its thumbnail shows it. A photo of a paCopyUnlessTransformed format
// is copied only when its file asks for no transform (Transformed: TPictureHeader::Transformed).
bool IsPhotoCopied(const TPublishOptions& Run, const TPictureFormat& Format, bool Transformed);

// The same for photo Index of Run, its file's transform as the header check before the run found
// it (TPublishOptions::Transformed), or read from the file when the check did not cover it, and
// only when the decision depends on it. Every name of the photo's image follows this.
bool IsPhotoCopied(const TPublishOptions& Run, int Index);
bool IsPhotoCopied(const TPublishOptions& Run, int Index, const TPictureFormat& Format);

}  // namespace larkspan
