// The check's own rules: why an entry counted or not from the steps the
// measurement reported, the raw command line's options, and its numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include "check/explain.h"
#include "check/options.h"
#include "check/output.h"
#include "check/summary.h"
#include "tests/text_util.h"

namespace {

// The steps of one listed entry, as the measurement reports them.
struct Steps {
  win::Dword attributes;
  EntryVerdict verdict;
  bool cut;
  bool requested;
  int refusals;  // CreateFileA requests refused (0 to 2)
  win::Dword refusal;
  win::Dword fileType;  // after an open
  win::Dword sizeRefusal;
};

struct ReasonCase {
  const char* name;
  Steps steps;
  const char* reason;  // "" when counted
};

TEST(EntryReason, FollowsTheMeasurementsSteps) {
  constexpr win::Dword kDisk = win::kFileTypeDisk;
  constexpr win::Dword kNormal = win::kAttributeNormal;
  const ReasonCase cases[] = {
      {"inbox", {kNormal, EntryVerdict::kPasses, false, true, 0, 0, kDisk, 0}, ""},
      // The read-write open refused, the read-only retry taken.
      {"read-only", {1, EntryVerdict::kPasses, false, true, 1, 5, kDisk, 0}, ""},
      {"..", {0x10, EntryVerdict::kDotEntry, false, false, 0, 0, 0, 0}, "dot entry"},
      {"cur", {0x10, EntryVerdict::kDirectory, false, false, 0, 0, 0, 0}, "directory"},
      {"h", {2, EntryVerdict::kHidden, false, false, 0, 0, 0, 0}, "hidden"},
      {"s", {4, EntryVerdict::kSystem, false, false, 0, 0, 0, 0}, "system"},
      {"a*b", {kNormal, EntryVerdict::kPasses, false, false, 0, 0, 0, 0}, "name with a wildcard"},
      {"long", {kNormal, EntryVerdict::kPasses, true, true, 2, 3, 0, 0}, "name cut at 255 bytes"},
      {"held",
       {kNormal, EntryVerdict::kPasses, false, true, 2, 32, 0, 0},
       "refused: sharing violation"},
      {"locked",
       {kNormal, EntryVerdict::kPasses, false, true, 2, 5, 0, 0},
       "refused: access denied"},
      {"odd", {kNormal, EntryVerdict::kPasses, false, true, 2, 4242, 0, 0}, "refused: error 4242"},
      {"nul",
       {kNormal, EntryVerdict::kPasses, false, true, 0, 0, win::kFileTypeChar, 0},
       "not a disk file"},
      {"gone",
       {kNormal, EntryVerdict::kPasses, false, true, 0, 0, kDisk, 6},
       "size not readable: invalid handle"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    Explanation e;
    const EntryCollector collector(&e);
    const MeasureObserver& o = collector.observer;
    const Steps& s = c.steps;
    win::FindData entry{s.attributes, {}};
    std::strcpy(entry.name, c.name);
    o.entryListed(o.context, entry, s.verdict);
    if (s.verdict == EntryVerdict::kPasses) {
      o.nameToOpen(o.context, c.name, static_cast<std::uint32_t>(std::strlen(c.name)), s.cut,
                   s.requested);
      if (s.refusals >= 1)
        o.openRefused(o.context, win::kGenericRead | win::kGenericWrite, s.refusal);
      if (s.refusals == 2) o.openRefused(o.context, win::kGenericRead, s.refusal);
      if (s.requested && s.refusals < 2) {
        o.opened(o.context, s.fileType);
        if (s.fileType == kDisk) o.sizeRead(o.context, s.sizeRefusal, s.sizeRefusal ? 0 : 700);
      }
    }
    ASSERT_EQ(e.entries.Count(), 1u);
    EXPECT_EQ(Str(ReasonText(e.entries[0])), c.reason);
    EXPECT_EQ(ReasonOf(e.entries[0]) == Reason::kCounted, *c.reason == '\0');
  }
}

struct RawCase {
  const char* afterName;
  const char* tail;  // nullptr: refused
  bool json;
  const char* user;
  PmuserSource pmuser;
  const char* eachUser;
};

TEST(RawOptions, EndWhereTheTailStartsByteForByte) {
  const PmuserSource kEnv = PmuserSource::kEnvironment;
  const RawCase cases[] = {
      {"--user jsmith -Pc:\\mail\\~U -S20 -W15", "-Pc:\\mail\\~U -S20 -W15", false, "jsmith", kEnv,
       ""},
      // Blanks inside and at the end of the tail stay; tabs are no blanks.
      {"  --json   -P  x   ", "-P  x   ", true, "", kEnv, ""},
      {"--json\t-Px", nullptr, false, "", kEnv, ""},
      {"--user=\"John Smith\" --no-pmuser -- --json -Px", "--json -Px", false, "John Smith",
       PmuserSource::kNone, ""},
      {"--pmuser \"\" --each-user \"C:\\Mail Store\" -PC:\\Mail Store\\~U", "-PC:\\Mail Store\\~U",
       false, "", PmuserSource::kGiven, "C:\\Mail Store"},
      {"--json", "", true, "", kEnv, ""},
      {"help", "help", false, "", kEnv, ""},
      {"--bogus -Px", nullptr, false, "", kEnv, ""},
      {"--json=1", nullptr, false, "", kEnv, ""},
      {"--user", nullptr, false, "", kEnv, ""},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.afterName);
    OptionReader reader;
    WordRead read;
    const char* tail = ReadRawOptions(&reader, c.afterName, &read);
    if (c.tail == nullptr) {
      EXPECT_EQ(read, WordRead::kBad);
      EXPECT_NE(Str(reader.error), "");
      continue;
    }
    ASSERT_EQ(read, WordRead::kEnd) << Str(reader.error);
    EXPECT_EQ(std::string(tail), c.tail);
    EXPECT_EQ(reader.options.json, c.json);
    EXPECT_EQ(Str(reader.options.user), c.user);
    EXPECT_EQ(reader.options.userGiven, *c.user != '\0');
    EXPECT_EQ(reader.options.pmuserSource, c.pmuser);
    EXPECT_EQ(Str(reader.options.eachUserDirectory), c.eachUser);
  }
}

TEST(NumberText, ExactForUsedSizesAndShortForOptionValues) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {16, "16"},
      {10443817 / 1048576.0, "9.96000003814697265625"},
      {1 / 1048576.0, "9.5367431640625e-7"},
      {5368709120 / 1048576.0, "5120"},
      {-1, "-1"},
      {20.5, "20.5"},
      {0.1, "0.1"},
      {99.95, "99.95"},
      {123456789012.3, "123456789012.3"},
      {1e20, "1e+20"},
      {0.00001, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {HUGE_VAL, "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(NumberText(c.value)), c.text) << c.text;
}

TEST(JobsOption, TakesAWholeNumberFromOneTo256) {
  const struct {
    const char* words;
    std::uint32_t jobs;  // 0: refused
  } cases[] = {
      {"--jobs 1 -Px", 1},
      {"--jobs=8 -Px", 8},
      {"--jobs 256 -Px", 256},
      {"-Px", 1},
      {"--jobs 0 -Px", 0},
      {"--jobs 257 -Px", 0},
      {"--jobs -Px", 0},
      {"--jobs=4x -Px", 0},
      {"--jobs 99999999999 -Px", 0},
      {"--jobs= -Px", 0},
      {"--as-caller --jobs 3 -Px", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    OptionReader reader;
    WordRead read;
    ReadRawOptions(&reader, c.words, &read);
    EXPECT_EQ(read == WordRead::kBad, c.jobs == 0) << Str(reader.error);
    EXPECT_EQ(reader.options.jobs, c.jobs);
  }
}

TEST(SummaryBytes, CarryEveryFieldAndRefuseOtherBytes) {
  UserSummary summary;
  summary.user = Txt(std::string("an\0na", 5));
  summary.usageDue = true;
  summary.listed = true;
  summary.listingRefusal = 32;
  summary.files = 7;
  summary.bytes = 9007199254740992.0;
  summary.usedSize = 0.00286102294921875;
  summary.warningSize = -1.5;
  summary.maximumSize = 1e300;
  summary.boxDue = true;
  summary.link = true;
  summary.measuredAs = "nobody";
  summary.measuredDirectory = "/srv/mail/anna";
  const Text bytes = SummaryBytes(summary);
  UserSummary back;
  ASSERT_TRUE(ReadSummaryBytes(bytes.Bytes(), bytes.Length(), &back));
  EXPECT_EQ(Str(back.user), Str(summary.user));
  EXPECT_EQ((std::tuple{back.usageDue, back.listed, back.boxDue, back.link}),
            (std::tuple{true, true, true, true}));
  EXPECT_EQ((std::tuple{back.listingRefusal, back.files}), (std::tuple{32u, 7u}));
  EXPECT_EQ((std::tuple{back.bytes, back.usedSize, back.warningSize, back.maximumSize}),
            (std::tuple{summary.bytes, summary.usedSize, -1.5, 1e300}));
  EXPECT_EQ((std::tuple{Str(back.measuredAs), Str(back.measuredDirectory)}),
            (std::tuple{std::string("nobody"), std::string("/srv/mail/anna")}));
  // Cut short or one byte long: no summary.
  for (const std::uint32_t length : {0u, 8u, bytes.Length() - 1}) {
    EXPECT_FALSE(ReadSummaryBytes(bytes.Bytes(), length, &back)) << length;
  }
  const Text longer = Concat(bytes, "x");
  EXPECT_FALSE(ReadSummaryBytes(longer.Bytes(), longer.Length(), &back));
}

}  // namespace
