/*
 * Checks that counting, picking by index and walking with a cursor agree on the same fields.
 * AllFields collects them through CountFields and ExtractField, and the cursor tests compare their
 * walk with that list or with a fixed one.
 */
#include "text/fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/text_util.h"

namespace {

std::vector<std::string> AllFields(const std::string& tail) {
  std::vector<std::string> fields;
  const Text text = Txt(tail);
  const std::int32_t count = CountFields(text, "-");
  for (std::int32_t i = 1; i <= count; ++i) fields.push_back(Str(ExtractField(text, "-", i)));
  return fields;
}

TEST(Fields, SplitAtEveryDelimiter) {
  struct Case {
    std::string tail;
    std::vector<std::string> fields;
  };
  // A text with n delimiters has n + 1 fields, so even the empty text has one. In "a--b" the
  // second delimiter starts where the second field starts, which makes that field empty.
  const Case cases[] = {
      {"", {""}},
      {"abc", {"abc"}},
      {"-Pc:\\mail", {"", "Pc:\\mail"}},
      {" -Pc:\\mail -S10 -W8", {" ", "Pc:\\mail ", "S10 ", "W8"}},
      {"--S5", {"", "", "S5"}},
      {"-S5-", {"", "S5", ""}},
      {"-", {"", ""}},
      {"a--b", {"a", "", "b"}},
      {"-P c:\\a -S 5 -W 4 ", {"", "P c:\\a ", "S 5 ", "W 4 "}},
      {"-P\"c:\\my-mail\" -S5", {"", "P\"c:\\my", "mail\" ", "S5"}},
      {"\"-P x\" -S5", {"\"", "P x\" ", "S5"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountFields(Txt(c.tail), "-"), static_cast<std::int32_t>(c.fields.size())) << c.tail;
    EXPECT_EQ(AllFields(c.tail), c.fields) << c.tail;
  }
}

TEST(Fields, CursorGivesTheSameFieldsAsExtractField) {
  for (const std::string tail : {"", "-", "a--b", " -Pc:\\m -S1 -W2 ", "x-"}) {
    // The cursor refers to this Text, so it needs a name and must live as long as the loop.
    const Text text = Txt(tail);
    FieldCursor cursor(text, "-");
    std::vector<std::string> walked;
    for (Text field; cursor.Next(&field);) walked.push_back(Str(field));
    EXPECT_EQ(walked, AllFields(tail)) << tail;
  }
}

// The cursor outlives the delimiter it was given; a text that dies before
// the cursor is refused at compile time.
static_assert(std::is_constructible_v<FieldCursor, const Text&, const char*>);
// The deleted constructor for temporaries is what makes this false.
static_assert(!std::is_constructible_v<FieldCursor, Text, const char*>);

TEST(Fields, CursorKeepsItsDelimiterAfterTheCallersCopyIsGone) {
  const Text text = Txt("a-b--c");
  std::optional<FieldCursor> cursor;
  cursor.emplace(text, Txt("-"));  // the delimiter Text dies here
  std::vector<std::string> walked;
  for (Text field; cursor->Next(&field);) walked.push_back(Str(field));
  EXPECT_EQ(walked, (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(Fields, IndexOutsideTheFields) {
  EXPECT_EQ(Str(ExtractField("abc", "-", 0)), "");
  EXPECT_EQ(Str(ExtractField("abc", "-", 1)), "abc");
  EXPECT_EQ(Str(ExtractField("abc", "-", 2)), "");
  // Index 2 fails at the final Next, but this one fails at the second Skip, so the loop ends early
  // and does not run two billion times.
  EXPECT_EQ(Str(ExtractField("abc", "-", INT32_MAX)), "");
  EXPECT_EQ(Str(ExtractField("abc", "-", INT32_MIN)), "");
}

TEST(Fields, NegativeIndexCountsFromTheEnd) {
  EXPECT_EQ(Str(ExtractField("a--b", "-", -1)), "b");
  EXPECT_EQ(Str(ExtractField("a--b", "-", -2)), "");
  EXPECT_EQ(Str(ExtractField("a--b", "-", -3)), "a");
  // -4 + 3 + 1 is 0, which is below the first field.
  EXPECT_EQ(Str(ExtractField("a--b", "-", -4)), "");
  EXPECT_EQ(Str(ExtractField("a-bc-d", "-", -2)), "bc");
}

TEST(Fields, LongDelimiterIsMatchedWhole) {
  EXPECT_EQ(CountFields("a-b_c-_d", "-_"), 2);
  EXPECT_EQ(Str(ExtractField("a-b_c-_d", "-_", 1)), "a-b_c");
  EXPECT_EQ(Str(ExtractField("a-b_c-_d", "-_", 2)), "d");
  // The match takes the first two bytes and the search resumes at the third, where a lone "-"
  // remains as the last field.
  EXPECT_EQ(CountFields("---", "--"), 2);  // occurrences never overlap
  EXPECT_EQ(Str(ExtractField("---", "--", 2)), "-");
}

}  // namespace
