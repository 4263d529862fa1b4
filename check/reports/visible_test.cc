// Names made safe for a terminal and for the formats that escape them.
#include "check/reports/visible.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/text_util.h"

namespace {

TEST(VisibleText, EscapesWhatCouldActOnATerminal) {
  const struct {
    std::string bytes;
    const char* terminal;
    const char* escaped;  // with the backslash doubled
  } cases[] = {
      {"jsmith", "jsmith", "jsmith"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xAB", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xAB",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xAB"},
      {"C:\\MAIL\\x", "C:\\MAIL\\x", "C:\\\\MAIL\\\\x"},
      {"a\tb\rc\nd", "a\\tb\\rc\\nd", "a\\tb\\rc\\nd"},
      {"\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
      {std::string("a\0b\x7F", 4), "a\\x00b\\x7F", "a\\x00b\\x7F"},
      // C1 raw and as UTF-8 (U+009B is the one-byte CSI).
      {"\x9B"
       "2J \xC2\x9B"
       "2J \xC2\x85",
       "\\x9B2J \\xC2\\x9B2J \\xC2\\x85", "\\x9B2J \\xC2\\x9B2J \\xC2\\x85"},
      // Line separator and a right-to-left override.
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xAE"
       "c",
       "a\\xE2\\x80\\xA8b\\xE2\\x80\\xAEc", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xAEc"},
      // Not UTF-8: Windows-1252, overlong, a surrogate, past U+10FFFF, cut short.
      {"J\xFCrgen", "J\\xFCrgen", "J\\xFCrgen"},
      {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82",
       "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xE2\\x82",
       "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xE2\\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    EXPECT_EQ(Str(TerminalText(Txt(c.bytes))), c.terminal);
    EXPECT_EQ(Str(EscapedText(Txt(c.bytes))), c.escaped);
  }
  EXPECT_EQ(CharacterCount(TerminalText(Txt("caf\xC3\xA9\x1B"))), 8u);  // café\x1B
}

}  // namespace
