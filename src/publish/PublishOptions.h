#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdint>

namespace larkspan {

// The kind of run, held as a 32-bit signed integer.
enum TPublishMode : std::int32_t { pmPublish = 0, pmOverwriteThumbs = 1, pmOverwritePhotos = 2 };

// Everything a run reads, captured once when it starts (by the window from its controls, by
// the command line from its options) and never changed while it goes on: the pages, the
// images and the checks all read this one value. Every number is within its setting's limits.
struct TPublishOptions {
  TPublishMode PublishMode = pmPublish;
  int ThumbWidth = 120;
  int ThumbHeight = 120;
  int ThumbQuality = 70;
  bool ResizePhotos = false;
  int PhotoWidth = 800;
  int PhotoHeight = 600;
  int PhotoQuality = 80;
  int ThumbColumns = 3;
  QString SchemeName;     // a scheme file name, or empty for none
  QStringList Photos;     // full paths, in gallery order
  QString ProgramFolder;  // holds the "schemes" folder; ends in "/"
  QString DestFolder;     // exactly as entered, not trimmed
  // How many photos are made at once; 1 works through them one after another.
  int Jobs = QThread::idealThreadCount();
  // The memory the photos being made at once may take together, as their files' declared
  // sizes let it be estimated; a photo is always made when it is the only one.
  qint64 MakingMemoryBudget = kMakingMemoryBudget;

  static constexpr qint64 kMakingMemoryBudget = qint64{1} << 30;

  int PhotoCount() const { return static_cast<int>(Photos.size()); }
};

}  // namespace larkspan
