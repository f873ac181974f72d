#pragma once

#include <QString>
#include <functional>

#include "app/WindowServices.h"

class QApplication;
class QWidget;

namespace larkspan {

class TfrmMain;

// The program: the application object, the main window given Services and the event loop,
// with SIGTERM, SIGHUP and SIGINT acting as Cancel and then closing the window. Started runs
// once the window is shown. Returns the exit status.
int RunApplication(int& Argc, char** Argv, const std::function<void(TfrmMain&)>& Started,
                   const TWindowServices& Services = DefaultWindowServices());

// Runs Action once Window is on screen in its frame: a box it opens (a start-up message) is
// then centred on the window where the window manager put it, not where it was asked for.
void WhenOnScreen(QWidget& Window, std::function<void()> Action);

// Title, desktop entry and font of the program; the windows are laid out for this font.
void InitApplication(QApplication& App);

// The application's sans-serif font at a pixel size of 11, in its semi-condensed width.
void ApplyApplicationFont();

// The folder of the program's own file, with its trailing "/"; "schemes" lies in it.
QString DefaultProgramFolder();

}  // namespace larkspan
