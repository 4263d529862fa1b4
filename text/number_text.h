// Numbers as plain decimal text, for reports.
#pragma once

#include <cstdint>

#include "text/text.h"

// value in decimal digits: 0, 16, 18446744073709551615.
Text IntegerText(std::uint64_t value);

// value in decimal: at most 15 significant digits when they read back as
// value (20.5, 0.1, 1e+20), else every digit when it is a whole number of
// 2^-20 below 2^43 (any used size: 0.00286102294921875), else 15 digits;
// "inf", "-inf" or "nan" for the others.
Text NumberText(double value);
