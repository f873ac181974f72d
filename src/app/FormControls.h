#pragma once

// The generated control declarations of the windows, for code that reaches the controls
// from outside (the tests).
#include "ui_AboutForm.h"
#include "ui_MainForm.h"
