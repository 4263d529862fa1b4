// The order of the check's lists.
#pragma once

#include "text/text.h"

// Byte order, a shorter name first when it is the other's start: negative,
// 0 or positive as a is before, the same as or after b.
int CompareNames(const Text& a, const Text& b);
