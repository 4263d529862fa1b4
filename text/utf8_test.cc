/*
 * Checks the conversion to UTF-8 from whole texts down to single code points. The Utf8Lines table
 * covers both outcomes, texts kept as UTF-8 and texts read as Windows-1252, with the line ends
 * changed in either case. Further tests run every byte value through the code page mapping and the
 * encoder, and take the boundary code points through EncodeUtf8 and back through DecodeUtf8, so
 * that the two functions check each other. Expected bytes are mostly spelled out as escapes.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/text_util.h"

namespace {

struct Case {
  const char* name;
  std::string ansi;
  std::string utf8;  // as the dialog shows it: CR LF made LF
};

TEST(Utf8Lines, GivesUtf8WithNewlines) {
  // The malformed rows show each byte converted by itself: in E0 80 AF, E0 becomes C3 A0, 80 the
  // euro sign E2 82 AC, and AF becomes C2 AF. Rows holding a NUL give a count, since a literal
  // alone would end there.
  const Case cases[] = {
      {"Empty", "", ""},
      {"CrLfBecomesNewline", "a\r\nb\r\n", "a\nb\n"},
      {"EmptyLinesKept", "a\r\n\r\nb", "a\n\nb"},
      {"LoneCrAndLfKept", "a\rb\nc\n\r", "a\rb\nc\n\r"},
      {"CrBeforeCrLf", "a\r\r\nb", "a\r\nb"},
      {"PercentAndMarkupAsText", "100% <b>&amp;", "100% <b>&amp;"},
      {"ValidUtf8Kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA7\r\n",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA7\n"},
      {"Latin1Letters", "caf\xE9 \xFC\xFF", "caf\xC3\xA9 \xC3\xBC\xC3\xBF"},
      {"Windows1252Punctuation", "\x80\x85\x93x\x94\x99",
       "\xE2\x82\xAC\xE2\x80\xA6\xE2\x80\x9Cx\xE2\x80\x9D\xE2\x84\xA2"},
      {"UnassignedBytesAsControls", "\x81\x8D\x8F\x90\x9D",
       "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"NoBreakSpaceAndCrLf", "\xA0\r\n", "\xC2\xA0\n"},
      // One malformed sequence turns the whole text to Windows-1252, so a
      // valid-looking pair in it is not half read as UTF-8.
      {"MixedIsReadAsWindows1252", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
      {"TruncatedSequence", "a\xC3", "a\xC3\x83"},
      {"OverlongSlash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"OverlongThreeBytes", "\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},
      {"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"AboveUnicode", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
      {"LoneContinuation", "\xBF", "\xC2\xBF"},
      {"LowestCodePointsOfEachLength", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
       "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"},
      {"HighestCodePointsOfEachLength", "\xDF\xBF\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       "\xDF\xBF\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      // A NUL is a byte like any other: it neither ends the text nor a sequence.
      {"NulInside", std::string("a\0\xC3\xA9", 4), std::string("a\0\xC3\xA9", 4)},
      {"NulCutsASequence", std::string("\xC3\0", 2), std::string("\xC3\x83\0", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(Utf8Lines(Txt(c.ansi))), c.utf8) << c.name;
}

TEST(Utf8Text, KeepsLineEnds) {
  // The first text is converted and the second is already UTF-8; neither way may touch the CR LF.
  EXPECT_EQ(Str(Utf8Text("a\r\n\xE9")), "a\r\n\xC3\xA9");
  EXPECT_EQ(Str(Utf8Text("a\r\n")), "a\r\n");
}

TEST(Utf8Text, EveryByteAsItsWindows1252CodePoint) {
  // Bytes below 0x80 are ASCII, from 0xA0 up Latin-1.
  for (unsigned byte = 0; byte < 256; ++byte) {
    const std::uint32_t code = Windows1252CodePoint(static_cast<unsigned char>(byte));
    if (byte < 0x80 || byte >= 0xA0) {
      // The 32 bytes from 0x80 to 0x9F are left out here because their code points come from a
      // table; three of them are checked after the loop.
      EXPECT_EQ(code, byte);
    }
    unsigned char encoded[4];
    const std::uint32_t n = EncodeUtf8(code, encoded);
    // The encoding reads back as one sequence of its own length.
    EXPECT_EQ(Utf8SequenceLength(encoded, n), n) << byte;
    if (byte >= 0x80) {
      // A high byte alone is never UTF-8, so the text converts.
      const unsigned char ansi[] = {'x', static_cast<unsigned char>(byte)};
      // The 'x' in front shows that an ASCII byte passes unchanged while its neighbour is
      // converted. The expected string needs the count n because encoded has no NUL at its end.
      EXPECT_EQ(Str(Utf8Text(Text(ansi, 2))),
                "x" + std::string(reinterpret_cast<const char*>(encoded), n))
          << byte;
    }
  }
  // The first and last entries of the table would expose a shifted index; 0x8D is an unassigned
  // byte that keeps its own value.
  EXPECT_EQ(Windows1252CodePoint(0x80), 0x20ACu);
  EXPECT_EQ(Windows1252CodePoint(0x9F), 0x178u);
  EXPECT_EQ(Windows1252CodePoint(0x8D), 0x8Du);
}

TEST(EncodeUtf8, BoundariesOfEachLengthAndBack) {
  // The codes lie on both sides of each change in length: 0x7F takes one byte and 0x80 two, 0x7FF
  // two and 0x800 three, 0xFFFF three and 0x10000 four. 0x10FFFF is the highest code point there
  // is.
  const struct {
    std::uint32_t code;
    const char* utf8;
  } cases[] = {
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    unsigned char out[4];
    const std::uint32_t n = EncodeUtf8(c.code, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), n), c.utf8) << c.code;
    // No code in the table is 0, so a decoder that left this unwritten would fail the comparison
    // below.
    std::uint32_t decoded = 0;
    EXPECT_EQ(DecodeUtf8(out, n, &decoded), n) << c.code;
    EXPECT_EQ(decoded, c.code);
  }
}

// The examples written in text/utf8.h.
TEST(Utf8Header, WorkedExamples) {
  // The length is passed separately so that a sequence can be cut short, as with C3 alone.
  const auto length = [](const char* bytes, std::uint32_t n) {
    return Utf8SequenceLength(reinterpret_cast<const unsigned char*>(bytes), n);
  };
  EXPECT_EQ(length("\xC3\xA9", 2), 2u);
  EXPECT_EQ(length("\xC3", 1), 0u);
  EXPECT_EQ(length("\xC0\xAF", 2), 0u);
  EXPECT_EQ(Str(Utf8Text("caf\xC3\xA9")), "caf\xC3\xA9");
  EXPECT_EQ(Str(Utf8Text("caf\xE9")), "caf\xC3\xA9");
  EXPECT_EQ(Str(Utf8Text("\x80")), "\xE2\x82\xAC");
  // The lone E9 makes the whole text malformed, so C3 becomes C3 83, A9 becomes C2 A9 and E9
  // becomes C3 A9.
  EXPECT_EQ(Str(Utf8Text("\xC3\xA9\xE9")), "\xC3\x83\xC2\xA9\xC3\xA9");
  // In "\r\r\n" only the second CR belongs to a CR LF, so the first one stays.
  EXPECT_EQ(Str(Utf8Lines("a\r\nb\r\r\n")), "a\nb\r\n");
}

}  // namespace
