// The one message box of the program.
#pragma once

#include <cstdint>

#include "text/text.h"

// Win32 message-box type flags; the program passes 0 (OK button, no icon).
using NoticeStyle = std::uint16_t;

// A modal box with no owner, after a 5 ms pause; returns once it is closed.
void ShowNotice(const Text& text, NoticeStyle style, const Text& title);
