#pragma once

#include "publish/AlbumStore.h"
#include "publish/PublishOptions.h"
#include "publish/SettingsTable.h"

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
  QString AlbumFolder;  // where the run's album is stored (TAlbumStore)
};

// caShowAlbum: Text is the stored album, for standard output.
enum TCliAction { caRun, caHelp, caVersion, caUsageError, caShowAlbum };

struct TCliParse {
  TCliAction Action = caRun;
  TCliOptions Options;
  QString Text;    // help, version, the stored album or the usage error
  QString Notice;  // for standard error first: a value that was changed, and why; a stored
                   // album that was set aside
};

// Parses the program's arguments (the first one is the program itself). ProgramFolder
// ends in "/" and holds the "schemes" folder the default scheme is taken from; the albums
// of --again and --show-album are read from AlbumFolder. Reads the list of --photos-from,
// standard input for "-".
TCliParse ParseCliArguments(const QStringList& Arguments, const QString& ProgramFolder,
                            const QString& AlbumFolder = DefaultAlbumFolder());

// The photo paths of a --photos-from list, one per line: a final CR is dropped, blank lines
// are skipped and relative paths are taken from CurrentFolder; nothing else is interpreted.
// A line holding a NUL, or bytes that are not UTF-8 (which would name another file), raises
// Error naming its number: "line N: ...".
QStringList ReadPhotoList(const QByteArray& List, const QString& CurrentFolder);

// The album as --show-album prints it: its settings as one line of options (values quoted for
// the shell where needed), a blank line, then its photos one per line, for --photos-from.
QString ShowAlbum(const TAlbum& Album);

// The option that gives Switch as On, with its "--"; empty when off and the switch has no off
// option (its absence then leaves the setting as the run or album holds it).
QString SwitchOption(const TSwitchField& Switch, bool On);

}  // namespace larkspan
