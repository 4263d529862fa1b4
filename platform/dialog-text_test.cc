/*
 * Checks the conversion of message box text byte for byte, from a table of input and expected
 * output. Each row becomes a test of its own, run through one shared body, so a new rule needs
 * only a new row. The rows cover line ends, text kept as UTF-8, and the fallback to Windows-1252,
 * at the edges of what counts as well-formed.
 */
#include "platform/dialog-text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

struct Case {
  // Ends up in the test's name, so it must be unique and hold only letters, digits or underscores.
  const char* name;
  // Ends at its first NUL, as the body passes it on with c_str().
  std::string ansi;
  std::string utf8;
};

// Names the case in test lists instead of dumping its bytes.
void PrintTo(const Case& testCase, std::ostream* out) { *out << testCase.name; }

class DialogTextTest : public testing::TestWithParam<Case> {};

TEST_P(DialogTextTest, GivesUtf8WithNewlines) {
  char* text = desktop::DialogText(GetParam().ansi.c_str());
  // Stops here on nullptr, from which no std::string may be built.
  ASSERT_NE(text, nullptr);
  // Does not end the test on a mismatch, so the malloc'd text is still freed.
  EXPECT_EQ(std::string(text), GetParam().utf8);
  std::free(text);
}

// In CrBeforeCrLf the first CR has another CR after it and stays; only the second, right before
// LF, goes. In OverlongThreeBytes, 0xE0 needs a second byte of at least 0xA0, so 0x80 fails and
// all three bytes are converted singly.
INSTANTIATE_TEST_SUITE_P(
    , DialogTextTest,
    testing::Values(
        Case{"Empty", "", ""}, Case{"CrLfBecomesNewline", "a\r\nb\r\n", "a\nb\n"},
        Case{"EmptyLinesKept", "a\r\n\r\nb", "a\n\nb"},
        Case{"LoneCrAndLfKept", "a\rb\nc\n\r", "a\rb\nc\n\r"},
        Case{"CrBeforeCrLf", "a\r\r\nb", "a\r\nb"},
        Case{"PercentAndMarkupAsText", "100% <b>&amp;", "100% <b>&amp;"},
        Case{"ValidUtf8Kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA7\r\n",
             "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA7\n"},
        Case{"Latin1Letters", "caf\xE9 \xFC\xFF", "caf\xC3\xA9 \xC3\xBC\xC3\xBF"},
        Case{"Windows1252Punctuation", "\x80\x85\x93x\x94\x99",
             "\xE2\x82\xAC\xE2\x80\xA6\xE2\x80\x9Cx\xE2\x80\x9D\xE2\x84\xA2"},
        Case{"UnassignedBytesAsControls", "\x81\x8D\x8F\x90\x9D",
             "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        Case{"NoBreakSpaceAndCrLf", "\xA0\r\n", "\xC2\xA0\n"},
        // One malformed sequence turns the whole text to Windows-1252, so a
        // valid-looking pair in it is not half read as UTF-8.
        Case{"MixedIsReadAsWindows1252", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
        Case{"TruncatedSequence", "a\xC3", "a\xC3\x83"},
        Case{"OverlongSlash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        Case{"OverlongThreeBytes", "\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},
        Case{"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        Case{"AboveUnicode", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        Case{"LoneContinuation", "\xBF", "\xC2\xBF"},
        Case{"LowestCodePointsOfEachLength", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
             "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"},
        Case{"HighestCodePointsOfEachLength", "\xDF\xBF\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
             "\xDF\xBF\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
