// The warning box.
#pragma once

#include "text/text.h"

// The box's text: the limit and the amount used, each through "###.#".
// Maximum 20, used 16 gives "Your mailbox is limited to  20.0  Mbytes. You
// have used  16.0 Mbytes!".
Text WarningText(double maximumSize, double usedSize);

inline constexpr char kWarningTitle[] = "Your mail directory needs clearing";

// Whether the box titled kWarningTitle is due: unless the warning size is
// greater than the used size, compared unrounded; equality shows it.
bool WarningDue(double usedSize, double warningSize);
