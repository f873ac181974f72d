#pragma once

#include "publish/PublishOptions.h"

#include <QString>

namespace larkspan {

// Gallery file names of photo Index (counted from 0); the number is Index + 1.
QString ThumbFileName(int Index);
QString PageFileName(int Index);
QString PhotoFileName(const TPublishOptions& Run, int Index);

}  // namespace larkspan
