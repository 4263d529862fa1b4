// The one message box of the program.
#pragma once

#include "text/text.h"

// A modal box with no owner, one OK button and no icon (box type 0), after a
// 5 ms pause; returns once it is closed.
void ShowNotice(const Text& text, const Text& title);
