// Writing the reports to a C stream: bytes as they are, bytes made visible,
// and numbers in plain decimal.
#pragma once

#include <cstdint>
#include <cstdio>

#include "text/text.h"

// Writes what out still buffers; false once any write to out has failed (a
// full disk, a closed pipe), whose error errno then holds where it can be
// known.
bool OutputWritten(std::FILE* out);

// The bytes as they are.
void WriteText(std::FILE* out, const char* string);
void WriteText(std::FILE* out, const Text& text);
// TerminalText between double quotes, so that blanks at the ends, tabs and
// line breaks show: "-Pmail\t-S5 ".
void WriteQuoted(std::FILE* out, const Text& text);
// TerminalText(text), then blanks up to width characters.
void WritePadded(std::FILE* out, const Text& text, std::uint32_t width);
// IntegerText and NumberText of value.
void WriteInteger(std::FILE* out, std::uint64_t value);
void WriteNumber(std::FILE* out, double value);
// One line on standard error, the check's name in front: TerminalText(message).
void Complain(const Text& message);
