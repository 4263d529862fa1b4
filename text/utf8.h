// UTF-8 beside the ANSI code page.
//
// fendrako's texts are bytes of the ANSI code page, Windows-1252 where it is
// used. Where UTF-8 is wanted (a desktop dialog, a JSON report), a text that
// is well-formed UTF-8 as a whole (all of fendrako's own texts, and anything
// typed on a UTF-8 locale) is taken as it is; any other text is read byte by
// byte as Windows-1252, so that every byte shows as a character. One malformed
// sequence decides for the whole text: a valid-looking pair in it is not half
// read as UTF-8.
//
// Worked examples:
//   Utf8SequenceLength("\xC3\xA9", 2)  is 2
//   Utf8SequenceLength("\xC3", 1)      is 0   (cut by the end)
//   Utf8SequenceLength("\xC0\xAF", 2)  is 0   (overlong)
//   Utf8Text("caf\xC3\xA9")            is "caf\xC3\xA9"          (kept)
//   Utf8Text("caf\xE9")                is "caf\xC3\xA9"          (Latin-1 letter)
//   Utf8Text("\x80")                   is "\xE2\x82\xAC"         (the euro sign)
//   Utf8Text("\xC3\xA9\xE9")           is "\xC3\x83\xC2\xA9\xC3\xA9"
//   Utf8Lines("a\r\nb\r\r\n")          is "a\nb\r\n"
#pragma once

#include <cstdint>

#include "text/text.h"

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of the
// length bytes, with its code point in *code; 0 when none starts there: a
// continuation or invalid lead byte, an overlong form, a surrogate, a code
// point above U+10FFFF, or a sequence cut by the end. Any byte below 0x80,
// NUL included, is one.
std::uint32_t DecodeUtf8(const unsigned char* bytes, std::uint32_t length, std::uint32_t* code);
// DecodeUtf8's length alone.
std::uint32_t Utf8SequenceLength(const unsigned char* bytes, std::uint32_t length);

// Whether text as a whole is well-formed UTF-8; the empty Text is.
bool IsUtf8(const Text& text);

// The code point a Windows-1252 byte stands for; the five bytes the code
// page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their Latin-1
// value, a C1 control, as Windows converts them.
std::uint32_t Windows1252CodePoint(unsigned char byte);

// Writes code (at most U+10FFFF) as UTF-8 to out, which has room for 4
// bytes; the number of bytes written.
std::uint32_t EncodeUtf8(std::uint32_t code, unsigned char* out);

// text as UTF-8: itself when IsUtf8, else every byte through
// Windows1252CodePoint. Like every Text it holds at most kLongestText bytes:
// a longer conversion keeps the whole characters that fit.
Text Utf8Text(const Text& text);
// Utf8Text with every CR LF made LF, the line end a Linux dialog shows.
Text Utf8Lines(const Text& text);
