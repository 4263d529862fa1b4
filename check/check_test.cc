// The check's own rules: why an entry counted or not from the steps the
// measurement reported, and the raw command line's options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "check/explain.h"
#include "check/options.h"
#include "check/output.h"
#include "check/summary.h"
#include "check/visible.h"
#include "tests/text_util.h"

namespace {

// The steps of one listed entry, as the measurement reports them.
struct Steps {
  // Reported beside the verdict and not compared with it by ReportSteps, so a row has to keep the
  // two in agreement itself: 0x10 goes with kDirectory for "cur" but with kDotEntry for "..".
  win::Dword attributes;
  EntryVerdict verdict;
  // Outranks a refusal when the reason is chosen: "long" has both opens refused with code 3, yet
  // the expected reason is the cut name and not the refusal.
  bool cut;
  // False where the name is not asked for at all, as with "a*b". Such a row needs refusals at 0,
  // because ReportSteps would otherwise still report them.
  bool requested;
  int refusals;  // CreateFileA requests refused (0 to 2)
  // One code serves both requests. It stays set when the retry succeeds: "read-only" carries 5
  // from its first open and still has to count.
  win::Dword refusal;
  // Reported only when the open was requested and fewer than two requests were refused. A value
  // other than kDisk also leaves out the size step, as for "nul".
  win::Dword fileType;  // after an open
  // 0 means the size was read, and ReportSteps then reports 700 bytes; any other code goes with a
  // size of 0.
  win::Dword sizeRefusal;
};

// One row gives both the input steps and the expected reason. The name matters too:
// TallyTheEntriesAsTheyPass works out its expected Maildir parts from it.
struct ReasonCase {
  const char* name;
  Steps steps;
  const char* reason;  // "" when counted
};

constexpr win::Dword kDisk = win::kFileTypeDisk;
constexpr win::Dword kNormal = win::kAttributeNormal;
// Two tests walk these rows, one with each row on its own and one with all of them as a single
// listing. The second computes its totals from name and reason, so a new row needs no totals
// changed by hand.
const ReasonCase kReasonCases[] = {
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
    {"locked", {kNormal, EntryVerdict::kPasses, false, true, 2, 5, 0, 0}, "refused: access denied"},
    {"odd", {kNormal, EntryVerdict::kPasses, false, true, 2, 4242, 0, 0}, "refused: error 4242"},
    {"nul",
     {kNormal, EntryVerdict::kPasses, false, true, 0, 0, win::kFileTypeChar, 0},
     "not a disk file"},
    {"gone",
     {kNormal, EntryVerdict::kPasses, false, true, 0, 0, kDisk, 6},
     "size not readable: invalid handle"},
};

// The steps the measurement reports for the entry of c.
void ReportSteps(const MeasureObserver& o, const ReasonCase& c) {
  const Steps& s = c.steps;
  win::FindData entry{s.attributes, {}, static_cast<win::Dword>(std::strlen(c.name))};
  // strcpy checks no bound, so a name added to the table has to fit this array together with its
  // closing NUL.
  std::strcpy(entry.name, c.name);
  o.entryListed(o.context, entry, s.verdict);
  // An entry that fails the name and attribute rules gets no further steps, so reasons such as
  // "hidden" or "directory" have to come from the verdict alone.
  if (s.verdict != EntryVerdict::kPasses) return;
  o.nameToOpen(o.context, c.name, static_cast<std::uint32_t>(std::strlen(c.name)), s.cut,
               s.requested);
  // The order is that of the attempts: read-write first, then read-only. With refusals at 1
  // ("read-only") the first is refused and an open follows; with 2 ("held") both are refused and
  // no open is reported.
  if (s.refusals >= 1) o.openRefused(o.context, win::kGenericRead | win::kGenericWrite, s.refusal);
  if (s.refusals == 2) o.openRefused(o.context, win::kGenericRead, s.refusal);
  if (s.requested && s.refusals < 2) {
    o.opened(o.context, s.fileType);
    // The fixed 700 is what the byte total in TallyTheEntriesAsTheyPass multiplies by, so the two
    // numbers have to change together.
    if (s.fileType == kDisk) o.sizeRead(o.context, s.sizeRefusal, s.sizeRefusal ? 0 : 700);
  }
}

// What a stream was handed.
struct Handed {
  int listings = 0;
  // -1 cannot be mistaken for a count, so a stream whose listing callback did not run stands out
  // from one that was given 0 fields.
  std::int32_t fieldCount = -1;  // as the listing found them
  std::string path;
  std::vector<std::string> names;
  std::vector<std::string> reasons;
  std::vector<std::uint32_t> indexes;
  std::vector<std::uint64_t> sizes;
};

// Copies the field count and path as they stand at the moment of the call.
// HandsTheStreamWhatComesBeforeTheEntries later compares these copies with the finished decision,
// which shows that they were final before the first entry.
void NoteListing(void* context, const Explanation& e) {
  Handed& handed = *static_cast<Handed*>(context);
  ++handed.listings;
  handed.fieldCount = e.decision.fieldCount;
  handed.path = Str(e.decision.settings.mailDirectoryPath);
  EXPECT_TRUE(e.listingTried);
}

void NoteEntry(void* context, const ExplainedEntry& entry, std::uint32_t index) {
  Handed& handed = *static_cast<Handed*>(context);
  handed.names.push_back(Str(entry.name));
  handed.reasons.push_back(Str(ReasonText(entry)));
  handed.indexes.push_back(index);
  handed.sizes.push_back(entry.size);
  // Ties the two functions together in both directions: a counted entry has no text, and an entry
  // that did not count has some, so a report cannot show it without a reason.
  EXPECT_EQ(ReasonOf(entry) == Reason::kCounted, ReasonText(entry).Length() == 0);
}

TEST(EntryReason, FollowsTheMeasurementsSteps) {
  for (const ReasonCase& c : kReasonCases) {
    SCOPED_TRACE(c.name);
    Explanation e;
    Handed handed;
    const EntryStream stream{&handed, NoteListing, NoteEntry};
    {
      // The collector holds an entry back until it knows that no more steps will come for it. With
      // a single entry, that moment is the collector's destruction at the end of this scope, which
      // is why the names are empty inside it and number one after it.
      const EntryCollector collector(&e, &stream);
      ReportSteps(collector.observer, c);
      // The entry is handed on once the measurement is past it.
      EXPECT_TRUE(handed.names.empty());
    }
    ASSERT_EQ(handed.names.size(), 1u);
    EXPECT_EQ(handed.names[0], c.name);
    EXPECT_EQ(handed.reasons[0], c.reason);
    // An empty expected reason means one counted file. "read-only" is such a row: its first
    // refusal must not keep it from counting once the retry has opened it.
    EXPECT_EQ(e.filesCounted, *c.reason == '\0' ? 1u : 0u);
  }
}

// One listing of every case: each entry handed on once, in order, and the
// figures the hints read are those of the entries' reasons.
TEST(EntryFigures, TallyTheEntriesAsTheyPass) {
  // The figures have to come out the same with and without a stream, since the hints rely on them
  // even when no entries are shown.
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "only counted");
    Explanation e;
    Handed handed;
    const EntryStream stream{&handed, NoteListing, NoteEntry};
    {
      const EntryCollector collector(&e, streamed ? &stream : nullptr);
      const MeasureObserver& o = collector.observer;
      o.listingStarted(o.context, "mail\\*.*", true, 0);
      for (const ReasonCase& c : kReasonCases) ReportSteps(o, c);
      // Running out of files is the ordinary end of a Windows listing and arrives as a refused
      // fetch. The code has to be kept in listingEnd, where it can be told from a real failure.
      o.fetchRefused(o.context, win::kErrorNoMoreFiles);
    }
    std::vector<std::string> names, reasons;
    // Each comparison below adds 0 or 1. The thirteen rows give 2 counted ("inbox" and
    // "read-only") and 1 each for directories, parts, held and cut; ".." is a dot entry and so not
    // among the directories.
    std::uint32_t counted = 0, directories = 0, parts = 0, held = 0, cut = 0;
    for (const ReasonCase& c : kReasonCases) {
      names.push_back(c.name);
      reasons.push_back(c.reason);
      const std::string name = c.name, reason = c.reason;
      counted += reason.empty();
      directories += reason == "directory";
      parts += reason == "directory" && (name == "cur" || name == "new" || name == "tmp");
      held += reason == "refused: sharing violation";
      cut += reason == "name cut at 255 bytes";
    }
    EXPECT_EQ(e.figures.entries, names.size());
    EXPECT_EQ(e.filesCounted, counted);
    // With two counted rows this expects "1400". Entries that were refused or skipped must add
    // nothing.
    EXPECT_EQ(Str(ByteCountText(e.bytes)), std::to_string(700 * counted));
    EXPECT_EQ(e.figures.subdirectories, directories);
    EXPECT_EQ(e.figures.maildirParts, parts);
    EXPECT_EQ(e.figures.heldOpen, held);
    EXPECT_EQ(e.figures.namesCut, cut);
    EXPECT_TRUE(SawFileHeld(e));
    EXPECT_EQ(e.listingEnd, win::kErrorNoMoreFiles);
    EXPECT_TRUE(e.listingTried && e.listed);
    if (!streamed) {
      EXPECT_EQ(handed.listings, 0);
      EXPECT_TRUE(handed.names.empty());
      continue;
    }
    EXPECT_EQ(handed.listings, 1);
    EXPECT_EQ(handed.names, names);
    EXPECT_EQ(handed.reasons, reasons);
    // Indexes run over all listed entries from 0, not just the counted ones, so "gone", the last
    // of thirteen, has index 12.
    for (std::uint32_t i = 0; i < handed.indexes.size(); ++i) EXPECT_EQ(handed.indexes[i], i);
  }

  // Held only where another opener refused an open: not for access denied.
  Explanation e;
  {
    const EntryCollector collector(&e, nullptr);
    for (const ReasonCase& c : kReasonCases) {
      // Leaves out "held", the only row with code 32, a sharing violation. "locked" stays in: it
      // is refused twice as well, but with 5, and must not be taken for a file held open.
      if (c.steps.refusal != 32) ReportSteps(collector.observer, c);
    }
  }
  EXPECT_FALSE(SawFileHeld(e));
  EXPECT_EQ(e.figures.heldOpen, 0u);
}

// The inputs reach fendrako's decision through fendrako's own rules, and
// each field's effect is what InterpretOptions did.
TEST(Explain, TakesTheInputsAsFendrakoWouldHaveThem) {
  // 31 bytes is the longest login name accepted; the row with one more "u" makes 32 and must be
  // refused as too long.
  const std::string longest(31, 'u');
  // The literal part of the path is upper-cased while the substituted names keep their case.
  // Backslashes left at the end by empty names are dropped, so an empty login and PMUSER give
  // "NOWHERE", but an empty login before "ab" leaves its two backslashes inside the path.
  const struct {
    std::string account;
    // A std::string with an explicit length, because one value has a NUL inside that a plain C
    // string could not carry past the constructor.
    std::string pmuser;
    std::string path;
    bool tooLong;
  } cases[] = {
      {"jsmith", "JS01", "NOWHERE\\jsmith\\JS01", false},
      {longest, "", "NOWHERE\\" + longest, false},
      {longest + "u", "", "NOWHERE", true},
      // An environment entry ends at its first NUL.
      {"", std::string("ab\0cd", 5), "NOWHERE\\\\ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    const Explanation e = Explain(Txt(c.account), Txt(c.pmuser), "-Pnowhere\\~U\\~E -W1");
    EXPECT_EQ(Str(e.accountName), c.account);
    // A name that is too long becomes empty rather than cut, while accountName keeps it whole. As
    // an empty account also gives an empty login name, only loginNameTooLong tells the two apart.
    EXPECT_EQ(Str(e.loginName), c.tooLong ? "" : c.account);
    EXPECT_EQ(e.loginNameTooLong, c.tooLong);
    EXPECT_EQ(Str(e.decision.settings.mailDirectoryPath), c.path);
  }
}

TEST(Explain, KeepsWhatEachFieldSet) {
  // The tail is cut at each "-", so what stands before the first one is an empty field of its own:
  // five options make six fields. Blanks stay at the end of a field, and "-x" sets nothing.
  const Explanation e = Explain("jsmith", "", "-Pa -S5 -x -Pb\\~u -W7");
  const struct {
    const char* field;
    Option option;
    const char* path;
    double size;
  } expected[] = {
      {"", Option::kNone, "", 0},
      {"Pa ", Option::kPath, "A", 0},
      {"S5 ", Option::kMaximumSize, "", 5},
      {"x ", Option::kNone, "", 0},
      {"Pb\\~u ", Option::kPath, "B\\jsmith", 0},
      {"W7", Option::kWarningSize, "", 7},
  };
  // Stops the test on a mismatch, since the loop below indexes expected by the field count and a
  // seventh field would read past its end.
  ASSERT_EQ(e.fields.Count(), 6u);
  EXPECT_EQ(e.decision.fieldCount, 6);
  for (std::uint32_t i = 0; i < e.fields.Count(); ++i) {
    SCOPED_TRACE(expected[i].field);
    EXPECT_EQ(Str(e.fields[i].field), expected[i].field);
    EXPECT_EQ(e.fields[i].option, expected[i].option);
    EXPECT_EQ(Str(e.fields[i].path), expected[i].path);
    EXPECT_EQ(e.fields[i].size, expected[i].size);
  }
  // The later -P replaces the earlier one: "A" was set first, but "B\jsmith" is the path in force.
  // The fields above still show what each of them set.
  EXPECT_EQ(Str(e.decision.settings.mailDirectoryPath), "B\\jsmith");
  EXPECT_EQ(e.decision.settings.maximumSize, 5);
  EXPECT_EQ(e.decision.settings.warningSize, 7);
  EXPECT_FALSE(e.decision.boxDue);  // nothing there: 0 used, below 7

  // A tail without "-" sets no option, so the usage box is due and no fields are kept.
  const Explanation usage = Explain("jsmith", "", "help");
  EXPECT_TRUE(usage.decision.usageDue);
  EXPECT_EQ(usage.fields.Count(), 0u);
  EXPECT_EQ(Str(usage.decision.boxTitle), "FENDRAKO.EXE");
}

// A report shows the field count and the path before the entries, while
// the decision is still being made: the stream has them as it will be.
TEST(Explain, HandsTheStreamWhatComesBeforeTheEntries) {
  // The second tail names no path and still has to be announced once. In the third, the "-" inside
  // "a-b" starts a new field, so the path in force comes from "Pa" alone.
  for (const char* tail : {"-Pa -S5 -x -Pb\\~u -W7", "-W1 -S3", "-Pnowhere\\~U -Pthere -Pa-b"}) {
    SCOPED_TRACE(tail);
    Handed handed;
    const EntryStream stream{&handed, NoteListing, NoteEntry};
    const Explanation e = Explain("jsmith", "", tail, &stream);
    EXPECT_EQ(handed.listings, 1);
    EXPECT_EQ(handed.fieldCount, e.decision.fieldCount);
    EXPECT_EQ(handed.path, Str(e.decision.settings.mailDirectoryPath));
  }
  Handed handed;
  const EntryStream stream{&handed, NoteListing, NoteEntry};
  const Explanation usage = Explain("jsmith", "", "help", &stream);
  EXPECT_FALSE(usage.listingTried);
  EXPECT_EQ(handed.listings, 0);
}

struct RawCase {
  const char* afterName;
  const char* tail;  // nullptr: refused
  // Expected for refused rows too, unlike the fields below, which are compared only when the
  // options were accepted.
  const char* format;
  // "" stands for no --user, and the expected userGiven is derived from it, so a row cannot
  // express a --user given with an empty value.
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
    // Checked before the refusal branch because RefuseOptions writes the error through this
    // format: even after a bad option, the format named anywhere among the options has to be in
    // place.
    EXPECT_STREQ(reader.options.format->name, c.format);
    if (c.tail == nullptr) {
      EXPECT_EQ(read, WordRead::kBad);
      EXPECT_NE(Str(reader.error), "");
      continue;
    }
    // The returned tail is looked at only once the read is known to have ended well.
    ASSERT_EQ(read, WordRead::kEnd) << Str(reader.error);
    EXPECT_EQ(std::string(tail), c.tail);
    EXPECT_EQ(Str(reader.options.user), c.user);
    EXPECT_EQ(reader.options.userGiven, *c.user != '\0');
    EXPECT_EQ(reader.options.pmuserSource, c.pmuser);
    EXPECT_EQ(Str(reader.options.eachUserDirectory), c.eachUser);
  }
}

TEST(VisibleText, EscapesWhatCouldActOnATerminal) {
  const struct {
    // Holds NUL bytes, hence std::string. Some literals below are split in two because a hex
    // escape takes all the hex digits that follow: unsplit, the "2" of "2J" would become part of
    // the byte before it.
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
    // Doubling the backslash keeps the result unambiguous: a name that really contains the four
    // characters \x1B comes out differently from one with the escape byte, which TerminalText
    // alone cannot show.
    EXPECT_EQ(Str(EscapedText(Txt(c.bytes))), c.escaped);
  }
  // Counts characters after escaping, not bytes: "caf" and the two-byte é make 4, the escaped \x1B
  // another 4, so 8 where the text has 9 bytes.
  EXPECT_EQ(CharacterCount(TerminalText(Txt("caf\xC3\xA9\x1B"))), 8u);  // café\x1B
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
    // Holds for refused rows as well: jobs reads 0 after a refusal, so 257 is neither kept nor
    // lowered to 256.
    EXPECT_EQ(reader.options.jobs, c.jobs);
  }
}

TEST(TimeLimitOptions, TakeWholeSecondsAndFollowTheFormat) {
  const struct {
    const char* words;
    bool refused;
    // Without --user-timeout this is the smaller of 120 and half the run's limit: 50 gives 25, 100
    // gives 50, 1000 gives 120. Half of 1 would round down to 0, so 1 is expected there; a run
    // limit of 0 is not halved and leaves 120.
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
      // Both options share this wording. The two zeros in a refused row only fill the struct and
      // are not compared.
      EXPECT_NE(Str(reader.error).find("whole number from 0 to 1000000 (seconds"),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(reader.options.userTimeout, c.userTimeout);
    EXPECT_EQ(reader.options.timeout, c.timeout);
  }
}

TEST(SummaryBytes, CarryEveryFieldAndRefuseOtherBytes) {
  UserSummary summary;
  // The NUL inside the name shows that texts travel with their length; stopping at the NUL would
  // bring back "an".
  summary.user = Txt(std::string("an\0na", 5));
  summary.usageDue = true;
  summary.listed = true;
  summary.listingRefusal = 32;
  summary.files = 7;
  // The low half is 2^53 + 1, which a double cannot hold, so passing it through floating point
  // would bring back a number one lower.
  summary.bytes = ByteCount{3, 9007199254740993};  // beyond 2^64
  summary.usedSize = 0.00286102294921875;
  summary.warningSize = -1.5;
  summary.maximumSize = 1e300;
  summary.boxDue = true;
  summary.link = true;
  summary.measuredAs = "nobody";
  summary.measuredDirectory = "/srv/mail/anna";
  summary.timedOut = TimeLimit::kRun;
  const Text bytes = SummaryBytes(summary);
  UserSummary back;
  ASSERT_TRUE(ReadSummaryBytes(bytes.Bytes(), bytes.Length(), &back));
  EXPECT_EQ(Str(back.user), Str(summary.user));
  EXPECT_EQ((std::tuple{back.usageDue, back.listed, back.boxDue, back.link}),
            (std::tuple{true, true, true, true}));
  EXPECT_EQ((std::tuple{back.listingRefusal, back.files}), (std::tuple{32u, 7u}));
  EXPECT_EQ((std::tuple{back.bytes.high, back.bytes.low}),
            (std::tuple{std::uint64_t{3}, std::uint64_t{9007199254740993}}));
  // Compared for exact equality, which a rounded decimal form of the sizes could fail.
  EXPECT_EQ((std::tuple{back.usedSize, back.warningSize, back.maximumSize}),
            (std::tuple{summary.usedSize, -1.5, 1e300}));
  EXPECT_EQ((std::tuple{Str(back.measuredAs), Str(back.measuredDirectory)}),
            (std::tuple{std::string("nobody"), std::string("/srv/mail/anna")}));
  EXPECT_EQ(back.timedOut, TimeLimit::kRun);
  // Cut short or one byte long: no summary.
  for (const std::uint32_t length : {0u, 8u, bytes.Length() - 1}) {
    EXPECT_FALSE(ReadSummaryBytes(bytes.Bytes(), length, &back)) << length;
  }
  // The length has to match exactly: a whole summary followed by one extra byte is refused just
  // like one that lacks its last byte.
  const Text longer = Concat(bytes, "x");
  EXPECT_FALSE(ReadSummaryBytes(longer.Bytes(), longer.Length(), &back));
}

}  // namespace
