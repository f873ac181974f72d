#pragma once

#include <QFont>

class QWidget;

namespace larkspan {

// The font of every window of the program: the application's sans-serif font at a pixel
// size of 11, so that the fixed control places and sizes of the windows fit their captions.
QFont FormFont();

// Gives Window (and so its children) the form font.
void ApplyFormFont(QWidget& Window);

}  // namespace larkspan
