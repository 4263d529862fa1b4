// The box for a command line without options.
#pragma once

#include "text/text.h"

inline constexpr char kUsageTitle[] = "FENDRAKO.EXE";

// Nine lines, each ended by CR LF.
Text UsageText();
// UsageText in a box titled kUsageTitle.
void ShowUsage();
