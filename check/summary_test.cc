// The summary's bytes for another process: every field of the record comes
// back, each on its own and all together.
#include "check/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/text_util.h"

namespace {

// A value other than the type's zero, different for each field number.
void SetDistinct(Text* text, int n) { *text = Txt(std::string("field\0", 6) + std::to_string(n)); }
// A bool has one value besides zero, so with every field set two swapped bools look alike; the
// runs with a single field set tell them apart.
void SetDistinct(bool* flag, int) { *flag = true; }
// The top bit is set in each value, so a copy that lost the high byte would show.
void SetDistinct(std::uint32_t* number, int n) { *number = 0x80000000u + n; }
void SetDistinct(double* number, int n) { *number = -1.5e300 / (n + 1); }
void SetDistinct(TimeLimit* limit, int) { *limit = TimeLimit::kRun; }
// Both halves are nonzero. The low one starts at 2^53 + 1, which a double cannot hold, so a detour
// through one would show.
void SetDistinct(ByteCount* count, int n) {
  *count = ByteCount{std::uint64_t(n) + 1, 9007199254740993u + n};  // beyond 2^64
}

bool Same(const Text& a, const Text& b) { return Str(a) == Str(b); }
bool Same(bool a, bool b) { return a == b; }
bool Same(std::uint32_t a, std::uint32_t b) { return a == b; }
// Exact equality fits here, since the value is copied as bytes and not computed again.
bool Same(double a, double b) { return a == b; }
bool Same(TimeLimit a, TimeLimit b) { return a == b; }
bool Same(const ByteCount& a, const ByteCount& b) { return a.high == b.high && a.low == b.low; }

// The summary with field number only (or every field, for -1) set.
UserSummary SummaryWith(int only) {
  // Fields not chosen keep the zero they are declared with. n rises for every field, set or not:
  // with only = 2 the third one, listed, is set.
  UserSummary s;
  int n = 0;
#define SET_FIELD(type, name)                         \
  if (only < 0 || only == n) SetDistinct(&s.name, n); \
  ++n;
  USER_SUMMARY_FIELDS(SET_FIELD)
#undef SET_FIELD
  return s;
}

// Counted from the same list, so a field added there is tested without a change here.
int FieldCount() {
  int n = 0;
#define COUNT_FIELD(type, name) ++n;
  USER_SUMMARY_FIELDS(COUNT_FIELD)
#undef COUNT_FIELD
  return n;
}

TEST(SummaryBytes, GiveEveryFieldBackAloneAndWithTheOthers) {
  for (int only = -1; only < FieldCount(); ++only) {
    SCOPED_TRACE(only < 0 ? std::string("every field") : "field " + std::to_string(only));
    const UserSummary sent = SummaryWith(only);
    const Text bytes = SummaryBytes(sent);
    // An empty Text is how SummaryBytes reports failure.
    ASSERT_GT(bytes.Length(), 0u);
    UserSummary back;
    ASSERT_TRUE(ReadSummaryBytes(bytes.Bytes(), bytes.Length(), &back));
#define EXPECT_SAME_FIELD(type, name) EXPECT_TRUE(Same(back.name, sent.name)) << #name;
    USER_SUMMARY_FIELDS(EXPECT_SAME_FIELD)
#undef EXPECT_SAME_FIELD
    // Cut anywhere, or with a byte more: no summary.
    for (std::uint32_t length = 0; length < bytes.Length(); ++length) {
      // These reads may overwrite part of back; only the return value matters from here on.
      EXPECT_FALSE(ReadSummaryBytes(bytes.Bytes(), length, &back)) << length;
    }
    // Every field can be read, but one byte is left over, which ReadSummaryBytes refuses.
    const Text longer = Concat(bytes, "x");
    EXPECT_FALSE(ReadSummaryBytes(longer.Bytes(), longer.Length(), &back));
  }
}

}  // namespace
