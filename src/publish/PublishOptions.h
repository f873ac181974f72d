#pragma once

#include "publish/SettingsTable.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace larkspan {

// Everything a run reads, captured once when it starts (by the window from its controls, by
// the command line from its options) and never changed while it goes on: the pages, the
// images and the checks all read this one value. Every number is within its setting's limits
// (SettingsTable.h); each starts from its setting's default.
struct TPublishOptions {
  TPublishMode PublishMode = kPublishModeNames[0].Mode;
  int ThumbWidth = kThumbWidthSetting.Default;
  int ThumbHeight = kThumbHeightSetting.Default;
  int ThumbQuality = kThumbQualitySetting.Default;
  bool ResizePhotos = kResizePhotosSetting.Default;
  bool StripLocation = kStripLocationSetting.Default;  // from the photos copied unchanged
  // Leave out the photos whose headers cannot be read (the window asks instead).
  bool SkipUnreadable = kSkipUnreadableSetting.Default;
  int PhotoWidth = kPhotoWidthSetting.Default;
  int PhotoHeight = kPhotoHeightSetting.Default;
  int PhotoQuality = kPhotoQualitySetting.Default;
  int ThumbColumns = kThumbColumnsSetting.Default;
  QString SchemeName;  // a scheme file name, or empty for none
  QStringList Photos;  // full paths, in gallery order
  // Per photo of Photos, whether its file asks to be shown turned, mirrored or cropped
  // (TPictureHeader::Transformed), which decides whether it may be copied (IsPhotoCopied): found
  // once by the header check before the run, so that every name of its image agrees. Photos
  // beyond its end, in a run not checked, are read when asked about.
  std::vector<bool> Transformed;
  QString ProgramFolder;  // holds the "schemes" folder; ends in "/"
  QString DestFolder;     // exactly as entered, not trimmed
  // How many photos are made at once; 1 works through them one after another.
  int Jobs = JobsSetting().Default;
  // The memory the photos being made at once may take together, as their files' declared
  // sizes let it be estimated; a photo is always made when it is the only one.
  qint64 MakingMemoryBudget = kMakingMemoryBudget;

  static constexpr qint64 kMakingMemoryBudget = qint64{1} << 30;

  int PhotoCount() const { return static_cast<int>(Photos.size()); }
};

}  // namespace larkspan
