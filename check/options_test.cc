// fendrako-check's own options: where the raw command line's tail starts,
// and the values of --jobs and the time limits.
#include "check/options.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/text_util.h"

namespace {

struct RawCase {
  const char* afterName;
  const char* tail;  // nullptr: refused
  const char* format;
  const char* user;
  PmuserSource pmuser;
  const char* eachUser;
};

TEST(RawOptions, EndWhereTheTailStartsByteForByte) {
  const PmuserSource kEnv = PmuserSource::kEnvironment;
  const char* const kText = "text";
  const char* const kJson = "json";
  const RawCase cases[] = {
      {"--user jsmith -Pc:\\mail\\~U -S20 -W15", "-Pc:\\mail\\~U -S20 -W15", kText, "jsmith", kEnv,
       ""},
      // Blanks inside and at the end of the tail stay; tabs are no blanks.
      {"  --json   -P  x   ", "-P  x   ", kJson, "", kEnv, ""},
      {"--json\t-Px", nullptr, kText, "", kEnv, ""},
      {"--user=\"John Smith\" --no-pmuser -- --json -Px", "--json -Px", kText, "John Smith",
       PmuserSource::kNone, ""},
      {"--pmuser \"\" --each-user \"C:\\Mail Store\" -PC:\\Mail Store\\~U", "-PC:\\Mail Store\\~U",
       kText, "", PmuserSource::kGiven, "C:\\Mail Store"},
      {"--json", "", kJson, "", kEnv, ""},
      {"help", "help", kText, "", kEnv, ""},
      {"--bogus -Px", nullptr, kText, "", kEnv, ""},
      {"--json=1", nullptr, kText, "", kEnv, ""},
      {"--user", nullptr, kText, "", kEnv, ""},
      // The formats; the rightmost of --json and --format wins.
      {"--format=tsv -Px", "-Px", "tsv", "", kEnv, ""},
      {"--format prometheus -Px", "-Px", "prometheus", "", kEnv, ""},
      {"--format=nagios --json -Px", "-Px", kJson, "", kEnv, ""},
      {"--json --format=text -Px", "-Px", kText, "", kEnv, ""},
      {"--format=xml -Px", nullptr, kText, "", kEnv, ""},
      {"--format", nullptr, kText, "", kEnv, ""},
      // A refusal is reported in the format given before or after it.
      {"--bogus --format=nagios -Px", nullptr, "nagios", "", kEnv, ""},
      {"--format nagios --each-user=", nullptr, "nagios", "", kEnv, ""},
      {"--each-user \"\" --format nagios -- --format=tsv", nullptr, "nagios", "", kEnv, ""},
      // Options that cannot go together, whatever their order.
      {"--each-user d --user x -Px", nullptr, kText, "", kEnv, ""},
      {"--user x --each-user d", nullptr, kText, "", kEnv, ""},
      {"--all --each-user d -Px", nullptr, kText, "", kEnv, ""},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.afterName);
    OptionReader reader;
    WordRead read;
    const char* tail = ReadRawOptions(&reader, c.afterName, &read);
    EXPECT_STREQ(reader.options.format->name, c.format);
    if (c.tail == nullptr) {
      EXPECT_EQ(read, WordRead::kBad);
      EXPECT_NE(Str(reader.error), "");
      continue;
    }
    ASSERT_EQ(read, WordRead::kEnd) << Str(reader.error);
    EXPECT_EQ(std::string(tail), c.tail);
    EXPECT_EQ(Str(reader.options.user), c.user);
    EXPECT_EQ(reader.options.userGiven, *c.user != '\0');
    EXPECT_EQ(reader.options.pmuserSource, c.pmuser);
    EXPECT_EQ(Str(reader.options.eachUserDirectory), c.eachUser);
  }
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

TEST(TimeLimitOptions, TakeWholeSecondsAndFollowTheFormat) {
  const struct {
    const char* words;
    bool refused;
    std::uint32_t userTimeout;
    std::uint32_t timeout;
  } cases[] = {
      {"-Px", false, 120, 0},
      {"--user-timeout 0 -Px", false, 0, 0},
      {"--user-timeout=7 --timeout 30 -Px", false, 7, 30},
      // A plugin's run ends before the monitoring core gives up on it; a
      // user gets half of the run, or its own limit where shorter.
      {"--format=nagios -Px", false, 25, 50},
      {"--timeout=100 --format nagios -Px", false, 50, 100},
      {"--timeout=1000 -Px", false, 120, 1000},
      {"--timeout=1 -Px", false, 1, 1},
      {"--timeout=0 --format=nagios -Px", false, 120, 0},
      // Given, a user's limit stays as given, also past the run's.
      {"--user-timeout 300 --format=nagios -Px", false, 300, 50},
      {"--timeout 1000000 -Px", false, 120, 1000000},
      {"--timeout 1000001 -Px", true, 0, 0},
      {"--user-timeout -Px", true, 0, 0},
      {"--user-timeout= -Px", true, 0, 0},
      {"--timeout=1.5 -Px", true, 0, 0},
      {"--timeout -5 -Px", true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    OptionReader reader;
    WordRead read;
    ReadRawOptions(&reader, c.words, &read);
    EXPECT_EQ(read == WordRead::kBad, c.refused) << Str(reader.error);
    if (c.refused) {
      EXPECT_NE(Str(reader.error).find("whole number from 0 to 1000000 (seconds"),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(reader.options.userTimeout, c.userTimeout);
    EXPECT_EQ(reader.options.timeout, c.timeout);
  }
}

// The first word of a tail that names one of the check's own options, for
// the hint that the check's options belong in front of the tail.
TEST(CheckOptionIn, FindsTheFirstWordThatNamesACheckOption) {
  const struct {
    const char* tail;
    const char* found;
  } cases[] = {
      {"-Pmail\\~U -W10", ""},
      {"-Pmail --jobs=4 -W10 --all", "--jobs=4"},
      {"-Pmail --all --jobs 4", "--all"},
      {"--user jsmith", "--user"},
      {"-Pmail --bogus --", ""},  // neither an unknown option nor the end of the options
      {"-Pmail -json", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(CheckOptionIn(Txt(c.tail))), c.found) << c.tail;
  }
}

}  // namespace
