// The box for a command line without options.
#pragma once

#include "text/text.h"

// Nine lines, each ended by CR LF.
Text UsageText();
// UsageText in a box titled "FENDRAKO.EXE".
void ShowUsage();
