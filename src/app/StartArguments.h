#pragma once

// The window's own command line, read before the application object exists: "--help" and
// "--version" need no display, and a start that cannot have one ends with a message instead
// of Qt's abort (a core dump).

#include <QProcessEnvironment>
#include <QString>

namespace larkspan {

enum TStartAction {
  saWindow,     // open the window with the arguments as photos and folders
  saHelp,       // print Text on standard output, exit 0
  saVersion,    // print Text on standard output, exit 0
  saNoDisplay,  // print Text on standard error, exit 1
};

struct TStart {
  TStartAction Action = saWindow;
  QString Text;  // ends in a line end
};

// The first "--help" or "--version" among argv[1..] decides; any other argument is a photo or
// a folder ("./--help" names a file). Without DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM or Qt's
// own -platform or -display argument there is no display to open.
TStart DecideStart(int Argc, const char* const* Argv, const QProcessEnvironment& Environment,
                   const QString& Version);

// Qt's fatal messages while the application object is made (a display named but not reached)
// end the program with status 1 and a message, not an abort. Returns the handler it replaced.
QtMessageHandler CatchStartFailure();

}  // namespace larkspan
