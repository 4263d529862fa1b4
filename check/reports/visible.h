// Names, values and paths made safe for a terminal and for line formats.
//
// A byte sequence shows as it is when it is a well-formed UTF-8 character
// that is printable; everything else shows as escapes, byte by byte: \t, \r
// and \n for those three controls, \xNN (two upper-case hex digits) for any
// other byte of
//   - a C0 control (0x00-0x1F) or DEL (0x7F);
//   - a C1 control, raw (a lone 0x80-0x9F) or as UTF-8 (U+0080-U+009F);
//   - a line or paragraph separator (U+2028, U+2029) or a bidirectional
//     formatting character (U+061C, U+200E, U+200F, U+202A-U+202E,
//     U+2066-U+2069), which would move or reorder what follows;
//   - a byte that is not part of a well-formed UTF-8 sequence (overlong
//     forms, surrogates and code points above U+10FFFF included).
// So no byte of a name can move the cursor, set a title or start a line,
// and the result is always valid UTF-8.
#pragma once

#include <cstdint>

#include "text/text.h"

// text as above, for the human report: a backslash stays a backslash, so
// paths read as typed.
Text TerminalText(const Text& text);
// text as above with every backslash doubled, so that the escapes can be
// undone: for metric labels and the plugin line.
Text EscapedText(const Text& text);
// EscapedText with the double quote escaped too (\x22): a field of the
// tab-separated rows, which no reader then takes for a quoted one.
Text FieldText(const Text& text);
// The number of characters of valid UTF-8 text: its width in a table.
std::uint32_t CharacterCount(const Text& utf8);
