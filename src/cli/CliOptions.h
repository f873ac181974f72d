#pragma once

#include "publish/GalleryHost.h"

#include <QString>
#include <QStringList>
#include <QThread>

namespace larkspan {

// Everything the command line sets; each value starts from the window's default.
struct TCliOptions {
  TPublishMode Mode = pmPublish;
  int ThumbWidth = 120;
  int ThumbHeight = 120;
  int ThumbQuality = 70;
  bool ResizePhotos = false;
  int PhotoWidth = 800;
  int PhotoHeight = 600;
  int PhotoQuality = 80;
  int ThumbColumns = 3;
  // Photos made at once; more than the processor cores are lowered to their number.
  int Jobs = QThread::idealThreadCount();
  QString SchemeName;
  QString DestFolder;  // exactly as given; the run validates it
  QStringList Photos;  // absolute paths, in the order given
  bool AssumeYes = false;
  bool OpenIndex = false;
};

enum TCliAction { caRun, caHelp, caVersion, caUsageError };

struct TCliParse {
  TCliAction Action = caRun;
  TCliOptions Options;
  QString Text;    // help, version or the usage error
  QString Notice;  // for standard error before a run: a value that was changed, and why
};

// Parses the program's arguments (the first one is the program itself). ProgramFolder
// ends in "/" and holds the "schemes" folder the default scheme is taken from.
TCliParse ParseCliArguments(const QStringList& Arguments, const QString& ProgramFolder);

// The first visible file of SchemesFolder by name, ignoring case (ties by exact name);
// empty when there is none.
QString FirstSchemeName(const QString& SchemesFolder);

}  // namespace larkspan
