// The common reasons why a box shows when it should not, or never shows.
#pragma once

#include "check/base/list.h"
#include "check/explain/explain.h"
#include "text/text.h"

// One sentence for each cause that applies to the explanation, in the order
// an administrator should look at them. checkOption: the first word of the
// tail that names one of the check's own options (CheckOptionIn), empty for
// none.
List<Text> HintsFor(const Explanation& explanation, const Text& checkOption);
