// The box for a command line without options.
#pragma once

#include "text/text.h"

inline constexpr char kUsageTitle[] = "FENDRAKO.EXE";

// Nine lines, each ended by CR LF; the box titled kUsageTitle shows them.
Text UsageText();
