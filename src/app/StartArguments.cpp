/*
 * Decides from the bare arguments and the environment how the program starts, before any Qt
 * application object exists. DecideStart answers with help, the version, a missing display or the
 * normal window. A display can be named and still be out of reach, which shows only while Qt
 * starts; for that case CatchStartFailure installs a message handler that turns Qt's fatal message
 * into a short error and exit status 1.
 */
#include "app/StartArguments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/PictureFormats.h"

namespace larkspan {

namespace {

constexpr char kProgram[] = "larkspan-publisher";

QString Usage() {
  return QStringLiteral(
             "Usage: %1 [PHOTO | FOLDER]...\n"
             "       %1 --help | --version\n"
             "\n"
             "Larkspan Publisher's window: turns a list of photos into a static HTML gallery.\n"
             "The photos given start in its list, in the order given; a gallery's folder given\n"
             "alone opens its stored album, any other folder adds the photos in it. A photo\n"
             "named like an option is given as ./NAME.\n"
             "Photos: %2.\n"
             "\n"
             "  --help     Show this help and exit.\n"
             "  --version  Show the version and exit.\n"
             "\n"
             "The window needs a display (X11 or Wayland); larkspan-publish publishes without "
             "one.\n")
      .arg(QLatin1String(kProgram), PublishedFormatNames());
}

// A variable that is set but empty counts as not set.
bool HasValue(const QProcessEnvironment& Environment, const char* Name) {
  return !Environment.value(QLatin1String(Name)).isEmpty();
}

bool NamesDisplay(int Argc, const char* const* Argv, const QProcessEnvironment& Environment) {
  if (HasValue(Environment, "DISPLAY") || HasValue(Environment, "WAYLAND_DISPLAY") ||
      HasValue(Environment, "QT_QPA_PLATFORM"))
    return true;
  // Qt takes these from the arguments itself, with one dash or two.
  for (int Index = 1; Index < Argc; ++Index) {
    const char* Option = Argv[Index];
    // Skipping one dash of two lets a single comparison serve both spellings: "--platform" is
    // compared as "-platform".
    if (std::strncmp(Option, "--", 2) == 0) ++Option;
    if (std::strcmp(Option, "-platform") == 0 || std::strcmp(Option, "-display") == 0) return true;
  }
  return false;
}

// Kept in a static because a Qt message handler is a plain function and cannot carry data of its
// own.
QtMessageHandler PreviousHandler = nullptr;

void StartFailureHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  if (Type != QtFatalMsg) {
    if (PreviousHandler != nullptr) PreviousHandler(Type, Context, Text);
    return;
  }
  // Qt's own text suggests reinstalling; the cause is the display, named in the warnings Qt
  // printed before it.
  std::fprintf(stderr, "%s: no display: Qt could not open one (its reasons are above)\n", kProgram);
  // _Exit does not flush the C streams, so the message is pushed out first.
  std::fflush(stderr);
  // No window and no thread of ours exists yet: nothing to finish.
  std::_Exit(1);
}

}  // namespace

TStart DecideStart(int Argc, const char* const* Argv, const QProcessEnvironment& Environment,
                   const QString& Version) {
  // The whole command line is searched before the display is looked at, so "a.jpg --help" prints
  // the help even without one.
  for (int Index = 1; Index < Argc; ++Index) {
    if (std::strcmp(Argv[Index], "--help") == 0) return {saHelp, Usage()};
    if (std::strcmp(Argv[Index], "--version") == 0)
      return {saVersion, QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram), Version)};
  }
  if (!NamesDisplay(Argc, Argv, Environment))
    return {saNoDisplay,
            QStringLiteral("%1: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the "
                           "window cannot be shown (larkspan-publish publishes without one)\n")
                .arg(QLatin1String(kProgram))};
  return {};
}

QtMessageHandler CatchStartFailure() {
  // To be called once: a second call would record StartFailureHandler as its own predecessor, and
  // a warning would then call it without end.
  PreviousHandler = qInstallMessageHandler(StartFailureHandler);
  return PreviousHandler;
}

}  // namespace larkspan
