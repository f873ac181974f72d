#pragma once

#include "publish/PublishOptions.h"

#include <QString>
#include <QStringList>

namespace larkspan {

// Everything the command line sets; each value starts from its setting's default.
struct TCliOptions {
  // The run's: photos as absolute paths in the order given, the destination exactly as given
  // (the run validates it), jobs no more than the processor cores.
  TPublishOptions Publish;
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

}  // namespace larkspan
