// Writing the reports to a C stream: bytes as they are, bytes made visible,
// and numbers in plain decimal.
#pragma once

#include <cstdint>
#include <cstdio>

#include "text/text.h"

void Put(std::FILE* out, const char* string);
void Put(std::FILE* out, const Text& text);
// TerminalText between double quotes, so that blanks at the ends, tabs and
// line breaks show: "-Pmail\t-S5 ".
void PutQuoted(std::FILE* out, const Text& text);
// TerminalText(text), then blanks up to width characters.
void PutPadded(std::FILE* out, const Text& text, std::uint32_t width);
Text IntegerText(std::uint64_t value);
void PutInteger(std::FILE* out, std::uint64_t value);
// value in decimal: at most 15 significant digits when they read back as
// value (20.5, 0.1, 1e+20), else every digit when it is a whole number of
// 2^-20 below 2^43 (any used size: 0.00286102294921875), else 15 digits;
// "inf", "-inf" or "nan" for the others.
Text NumberText(double value);
void PutNumber(std::FILE* out, double value);
