/*
 * Checks Text and its free functions with tables of inputs and expected results, compared as
 * std::string so that bytes after a NUL count too. Plain literals become Texts through the
 * constructor that stops at a NUL, so inputs with a NUL inside go through Txt instead. The test of
 * the length cap computes its expected bytes separately on std::string and reduces each comparison
 * to one position. No test reads state left by another, so they run in any order.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/text_util.h"

namespace {

using std::string;

TEST(Text, HoldsAnyByteAndEmptyHoldsNoStorage) {
  // The explicit length keeps the bytes after the NUL; without it the string would end at "a".
  const string bytes("a\0b\xff", 4);
  const Text text = Txt(bytes);
  EXPECT_EQ(Str(text), bytes);
  EXPECT_EQ(Text().Bytes(), nullptr);
  EXPECT_EQ(Text("").Bytes(), nullptr);
  // Start 5 lies just past the four bytes, so an operation with nothing to return must also give a
  // null pointer, not an allocation of length zero.
  EXPECT_EQ(Substring(text, 5, 1).Bytes(), nullptr);
  EXPECT_EQ(Concat(Text(), Text()).Bytes(), nullptr);
}

TEST(Text, CopiesAreIndependentValues) {
  Text a("abc");
  Text b = a;
  // Writing through b would show in a if the copy shared its storage.
  b.Bytes()[0] = 'x';
  EXPECT_EQ(Str(a), "abc");
  EXPECT_EQ(Str(b), "xbc");
  Text c = std::move(b);
  EXPECT_EQ(Str(c), "xbc");
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): moved-from is empty.
  EXPECT_EQ(b.Length(), 0u);
}

TEST(Text, ConcatAndCharFromCode) {
  EXPECT_EQ(Str(Concat("ab", "cd")), "abcd");
  EXPECT_EQ(Str(Concat("", "cd")), "cd");
  EXPECT_EQ(Str(Concat("ab", "")), "ab");
  EXPECT_EQ(Str(CharFromCode(13)), "\r");
  EXPECT_EQ(Str(CharFromCode(34)), "\"");
  // 0x141 is 256 + 65, and 65 is "A".
  EXPECT_EQ(Str(CharFromCode(0x141)), "A");  // the low 8 bits
  EXPECT_EQ(Str(CharFromCode(0)), string(1, '\0'));
}

TEST(Text, Substring) {
  struct Case {
    const char* text;
    std::int32_t start;
    std::int32_t length;
    const char* result;
  };
  // On "abc", start -3 is the first byte and -4 falls before it, so the result is empty. Length -1
  // reads as 4294967295 and INT32_MIN as 2147483648, both more than remains, so they take the
  // rest. INT32_MIN as a start has no positive counterpart in 32 bits, so negating it would
  // overflow.
  const Case cases[] = {
      {"abc", 1, 1, "a"},          {"abc", 2, 2147483647, "bc"},
      {"abc", 3, 5, "c"},          {"abc", 4, 1, ""},
      {"abc", 0, 5, ""},           {"abc", -1, 5, "c"},
      {"abc", -3, 1, "a"},         {"abc", -4, 1, ""},
      {"abc", 2, -1, "bc"},        {"abc", 1, 0, ""},
      {"P", 2, 2147483647, ""},    {"", 1, 1, ""},
      {"abc", INT32_MIN, 1, ""},   {"abc", INT32_MAX, 1, ""},
      {"abc", 2, INT32_MIN, "bc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(Substring(c.text, c.start, c.length)), c.result)
        << c.text << " " << c.start << " " << c.length;
  }
}

TEST(Text, UpperCaseChangesExactlyTheListedBytes) {
  std::string all;
  // Each byte stands at the index equal to its value, which lets the lines below index by
  // character code.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const string upper = Str(UpperCase(Txt(all)));
  ASSERT_EQ(upper.size(), 256u);
  std::string expected = all;
  for (int b = 'a'; b <= 'z'; ++b) expected[b] = static_cast<char>(b - 0x20);
  const int pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                          {0x87, 0x80}, {0x94, 0x99}, {0xA4, 0xA5}};
  for (const auto& pair : pairs) expected[pair[0]] = static_cast<char>(pair[1]);
  EXPECT_EQ(upper, expected);
  int changed = 0;
  for (int b = 0; b < 256; ++b) changed += upper[b] != all[b];
  // 26 letters and 7 pairs: 33 bytes change and the other 223 stay.
  EXPECT_EQ(changed, 33);
}

TEST(Text, TrimAny) {
  struct Case {
    const char* text;
    const char* set;
    const char* left;
    const char* right;
  };
  const char* quoteBlank = "\" ";
  const Case cases[] = {
      {" \"c:\\my mail\" ", quoteBlank, "c:\\my mail\" ", " \"c:\\my mail"},
      {"\"\"", quoteBlank, "", ""},
      {"   ", quoteBlank, "", ""},
      {"x \" y", quoteBlank, "x \" y", "x \" y"},
      {"\" \ta\t", quoteBlank, "\ta\t", "\" \ta\t"},
      {" a ", "", " a ", " a "},
      {"", quoteBlank, "", ""},
      {" \"a\" ", " \" \" ", "a\" ", " \"a"},  // order and repetition in the set do not matter
  };
  // Both trims start from the same untrimmed text, so each column also shows that the opposite end
  // is left alone.
  for (const Case& c : cases) {
    EXPECT_EQ(Str(TrimLeftAny(c.text, c.set)), c.left) << c.text;
    EXPECT_EQ(Str(TrimRightAny(c.text, c.set)), c.right) << c.text;
  }
}

TEST(Text, TrimRightPattern) {
  // Columns are text, pattern and result. "aabab" loses "ab" twice, through "aab" to "a", where no
  // whole copy is left. An empty pattern matches at the end without shortening the text, so it
  // must leave the text as it is.
  const char* cases[][3] = {
      {"C:\\MAIL\\", "\\", "C:\\MAIL"},
      {"C:\\MAIL\\\\\\", "\\", "C:\\MAIL"},
      {"\\", "\\", ""},
      {"\\\\SRV\\X", "\\", "\\\\SRV\\X"},
      {"abab", "ab", ""},
      {"aabab", "ab", "a"},
      {"b", "ab", "b"},
      {"abc", "", "abc"},
      {"", "\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(TrimRightPattern(c[0], c[1])), c[2]) << c[0];
}

TEST(Text, FindText) {
  // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): the columns in reading order
  struct Case {
    std::int32_t start;
    const char* text;
    const char* pattern;
    std::int32_t result;
  };
  // The start itself counts: from 3, "~U~U" matches at 3, while from 4 only "U" is left. In "aab"
  // the try at 1 fails on its second byte and the search must resume at 2.
  const Case cases[] = {
      {1, "C:\\~U", "~U", 4}, {1, "C:\\~u", "~U", 0},     {1, "", "~U", 0},
      {0, "~U", "~U", 0},     {3, "~U~U", "~U", 3},       {4, "~U~U", "~U", 0},
      {2, "abc", "", 2},      {4, "abc", "", 0},          {1, "x~", "~U", 0},
      {-1, "abc", "a", 0},    {INT32_MAX, "abc", "c", 0}, {1, "aab", "ab", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(c.start, c.text, c.pattern), c.result) << c.start << " " << c.text;
  }
}

TEST(Text, ReplaceAll) {
  // Columns are text, find, replacement and result. In "aaa" the first match uses up two bytes, so
  // the last "a" stays and the result is "ba".
  const char* cases[][4] = {
      {"C:\\MAIL\\~U", "~U", "jsmith", "C:\\MAIL\\jsmith"},
      {"C:\\~U\\", "~U", "", "C:\\\\"},
      {"~U~U", "~U", "a~Ub", "a~Uba~Ub"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"~", "~U", "x", "~"},
      {"~E", "~E", "", ""},
      {"C:\\~u", "~U", "x", "C:\\~u"},
      {"x~Uy~Uz", "~U", "LONGER", "xLONGERyLONGERz"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(ReplaceAll(c[0], c[1], c[2])), c[3]) << c[0];
}

// What ReplaceAll would give without the cap, up to its first limit bytes.
std::string ReplacedPrefix(const std::string& text, const std::string& find,
                           const std::string& replacement, std::size_t limit) {
  std::string out;
  std::size_t from = 0;
  // find must not be empty, since from would then never advance. Stopping at limit bounds the
  // memory used: out overshoots by at most one gap and one replacement, which the last substr cuts
  // off.
  for (std::size_t at = text.find(find); at != std::string::npos && out.size() < limit;
       at = text.find(find, from)) {
    out += text.substr(from, at - from) + replacement;
    from = at + find.size();
  }
  if (out.size() < limit) out += text.substr(from);
  return out.substr(0, limit);
}

// Bytes that differ from place to place, so a cut in the wrong place shows.
std::string Digits(std::size_t length) {
  std::string out(length, '0');
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>('0' + i % 10);
  return out;
}

// Where two long byte strings first differ, or npos; keeps failure messages short.
std::size_t FirstDifference(const std::string& a, const std::string& b) {
  // Equal strings are settled first, because mismatch would give their length rather than npos.
  // When one is a prefix of the other, the result is the shorter length.
  if (a == b) return std::string::npos;
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(at.first - a.begin());
}

TEST(Text, ResultsAboveTheLongestTextKeepTheirFirstBytes) {
  // 8,192 placeholders: each becoming 8,192 bytes gives exactly the longest
  // Text; 8,193 bytes pass it by 8 KiB, and 65,536 bytes ask for 512 MiB.
  std::string placeholders;
  for (int i = 0; i < 8192; ++i) placeholders += "~E";
  const struct {
    std::string text;
    std::string replacement;
  } rows[] = {
      {placeholders, std::string(8192, 'x')},
      {"<" + placeholders + ">", Digits(8193)},
      {"<" + placeholders + ">", Digits(65536)},
  };
  for (const auto& row : rows) {
    const std::string got = Str(ReplaceAll(Txt(row.text), "~E", Txt(row.replacement)));
    // With 8,193 bytes each, "<" and 8,191 copies fill the limit exactly, so the cut falls between
    // two copies. With 65,536 bytes, "<" and 1,023 copies leave room for 65,535 more, so the cut
    // falls one byte before the end of a copy.
    const std::string expected = ReplacedPrefix(row.text, "~E", row.replacement, kLongestText);
    EXPECT_EQ(got.size(), kLongestText) << row.replacement.size();
    EXPECT_EQ(FirstDifference(got, expected), std::string::npos) << row.replacement.size();
  }

  const std::string longest(kLongestText, 'x');
  const Text full = Txt(longest);
  EXPECT_EQ(FirstDifference(Str(Concat(full, "y")), longest), std::string::npos);
  // The "y" takes the first place, so the last "x" of full drops off.
  EXPECT_EQ(FirstDifference(Str(Concat("y", full)), "y" + longest.substr(1)), std::string::npos);
  EXPECT_EQ(Concat(full, "").Length(), kLongestText);
}

TEST(Text, TextEquals) {
  EXPECT_TRUE(TextEquals("", Text()));
  EXPECT_TRUE(TextEquals("P", "P"));
  EXPECT_FALSE(TextEquals("P", "p"));
  EXPECT_FALSE(TextEquals("", "P"));
  EXPECT_FALSE(TextEquals("PP", "P"));
  // Both have length 3 and differ only after the NUL, so a comparison that stopped there would
  // call them equal.
  EXPECT_FALSE(TextEquals(Txt(string("a\0b", 3)), Txt(string("a\0c", 3))));
}

TEST(Text, NulTerminatedStopsAtTheFirstNul) {
  // The temporary owns the string Get() returns and lives until the comparison is done; a pointer
  // kept beyond that would dangle.
  EXPECT_STREQ(NulTerminated("abc").Get(), "abc");
  EXPECT_STREQ(NulTerminated(Text()).Get(), "");
  EXPECT_STREQ(NulTerminated(Txt(string("a\0b", 3))).Get(), "a");
}

}  // namespace
