// The summary's bytes for another process: every field of the record comes
// back, each on its own and all together.
#include "check/explain/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/text_util.h"

namespace {

// A value other than the type's zero, different for each field number.
void SetDistinct(Text* text, int n) { *text = Txt(std::string("field\0", 6) + std::to_string(n)); }
// A flag has just one value other than zero, so two flags mixed up show only when a field is set
// alone.
void SetDistinct(bool* flag, int) { *flag = true; }
// The top bit makes the highest byte count as well as the lowest: field 3 gets 0x80000003.
void SetDistinct(std::uint32_t* number, int n) { *number = 0x80000000u + n; }
void SetDistinct(double* number, int n) { *number = -1.5e300 / (n + 1); }
void SetDistinct(TimeLimit* limit, int) { *limit = TimeLimit::kRun; }
// Both halves are nonzero and differ, so losing one or swapping them shows: field 5 gets high 6
// and low 9007199254740998.
void SetDistinct(ByteCount* count, int n) {
  *count = ByteCount{std::uint64_t(n) + 1, 9007199254740993u + n};  // beyond 2^64
}

bool Same(const Text& a, const Text& b) { return Str(a) == Str(b); }
bool Same(bool a, bool b) { return a == b; }
bool Same(std::uint32_t a, std::uint32_t b) { return a == b; }
// Exact on purpose: the bytes of a double are copied, not printed and parsed, so no rounding is
// allowed for.
bool Same(double a, double b) { return a == b; }
bool Same(TimeLimit a, TimeLimit b) { return a == b; }
bool Same(const ByteCount& a, const ByteCount& b) { return a.high == b.high && a.low == b.low; }

// The summary with field number only (or every field, for -1) set.
UserSummary SummaryWith(int only) {
  UserSummary s;
  int n = 0;
// n moves on for skipped fields too, so it is the position in the list: only = 3 sets
// listingRefusal and nothing else.
#define SET_FIELD(type, name)                         \
  if (only < 0 || only == n) SetDistinct(&s.name, n); \
  ++n;
  USER_SUMMARY_FIELDS(SET_FIELD)
#undef SET_FIELD
  return s;
}

// Taken from the list itself, so a field added there is tested without a change to the loop below.
int FieldCount() {
  int n = 0;
#define COUNT_FIELD(type, name) ++n;
  USER_SUMMARY_FIELDS(COUNT_FIELD)
#undef COUNT_FIELD
  return n;
}

TEST(SummaryBytes, GiveEveryFieldBackAloneAndWithTheOthers) {
  // Starts at -1, the run with every field set, then takes the fields one at a time.
  for (int only = -1; only < FieldCount(); ++only) {
    SCOPED_TRACE(only < 0 ? std::string("every field") : "field " + std::to_string(only));
    const UserSummary sent = SummaryWith(only);
    const Text bytes = SummaryBytes(sent);
    // SummaryBytes reports failure by an empty Text.
    ASSERT_GT(bytes.Length(), 0u);
    UserSummary back;
    ASSERT_TRUE(ReadSummaryBytes(bytes.Bytes(), bytes.Length(), &back));
#define EXPECT_SAME_FIELD(type, name) EXPECT_TRUE(Same(back.name, sent.name)) << #name;
    USER_SUMMARY_FIELDS(EXPECT_SAME_FIELD)
#undef EXPECT_SAME_FIELD
    // Cut anywhere, or with a byte more: no summary.
    for (std::uint32_t length = 0; length < bytes.Length(); ++length) {
      // These reads may overwrite back, so the fields have to be compared before this loop.
      EXPECT_FALSE(ReadSummaryBytes(bytes.Bytes(), length, &back)) << length;
    }
    // All fields read well here, but one byte is left over, which ReadSummaryBytes refuses.
    const Text longer = Concat(bytes, "x");
    EXPECT_FALSE(ReadSummaryBytes(longer.Bytes(), longer.Length(), &back));
  }
}

TEST(SummaryBytes, CarryEveryFieldAndRefuseOtherBytes) {
  UserSummary summary;
  summary.user = Txt(std::string("an\0na", 5));
  summary.usageDue = true;
  summary.listed = true;
  summary.listingRefusal = 32;
  summary.files = 7;
  // The low half is 2^53 + 1, which a double cannot hold, so a detour through floating point would
  // change it.
  summary.bytes = ByteCount{3, 9007199254740993};  // beyond 2^64
  // 3000 bytes in MiB: 3000 / 1048576.
  summary.usedSize = 0.00286102294921875;
  summary.warningSize = -1.5;
  summary.maximumSize = 1e300;
  summary.boxDue = true;
  summary.link = true;
  // reason is left empty between two filled Texts, so measuredDirectory comes back right only if
  // an empty Text still writes its length.
  summary.measuredAs = "nobody";
  summary.measuredDirectory = "/srv/mail/anna";
  summary.timedOut = TimeLimit::kRun;
  summary.entryNotReached = true;
  const Text bytes = SummaryBytes(summary);
  UserSummary back;
  ASSERT_TRUE(ReadSummaryBytes(bytes.Bytes(), bytes.Length(), &back));
  EXPECT_EQ(Str(back.user), Str(summary.user));
  EXPECT_EQ((std::tuple{back.usageDue, back.listed, back.boxDue, back.link}),
            (std::tuple{true, true, true, true}));
  EXPECT_EQ((std::tuple{back.listingRefusal, back.files}), (std::tuple{32u, 7u}));
  EXPECT_EQ((std::tuple{back.bytes.high, back.bytes.low}),
            (std::tuple{std::uint64_t{3}, std::uint64_t{9007199254740993}}));
  EXPECT_EQ((std::tuple{back.usedSize, back.warningSize, back.maximumSize}),
            (std::tuple{summary.usedSize, -1.5, 1e300}));
  EXPECT_EQ((std::tuple{Str(back.measuredAs), Str(back.measuredDirectory)}),
            (std::tuple{std::string("nobody"), std::string("/srv/mail/anna")}));
  EXPECT_EQ(back.timedOut, TimeLimit::kRun);
  EXPECT_TRUE(back.entryNotReached);
  // Cut short or one byte long: no summary.
  for (const std::uint32_t length : {0u, 8u, bytes.Length() - 1}) {
    EXPECT_FALSE(ReadSummaryBytes(bytes.Bytes(), length, &back)) << length;
  }
  const Text longer = Concat(bytes, "x");
  EXPECT_FALSE(ReadSummaryBytes(longer.Bytes(), longer.Length(), &back));
}

}  // namespace
