#pragma once

#include <QString>

class QApplication;

namespace larkspan {

// Title, desktop entry and font of the program; the windows are laid out for this font.
void InitApplication(QApplication& App);

// The application's sans-serif font at a pixel size of 11, in its semi-condensed width.
void ApplyApplicationFont();

// The folder of the program's own file, with its trailing "/"; "schemes" lies in it.
QString DefaultProgramFolder();

}  // namespace larkspan
