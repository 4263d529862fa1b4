// Why an entry counted or not from the steps the measurement reported, the
// figures a stream is handed, and the inputs as fendrako would have them.
#include "check/explain/explain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

constexpr win::Dword kDisk = win::kFileTypeDisk;
constexpr win::Dword kNormal = win::kAttributeNormal;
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
  const win::FindData entry{s.attributes,
                            c.name,
                            static_cast<win::Dword>(std::strlen(c.name)),
                            std::strpbrk(c.name, "*?") != nullptr,
                            {}};
  o.entryListed(o.context, entry, s.verdict);
  if (s.verdict != EntryVerdict::kPasses) return;
  o.nameToOpen(o.context, c.name, static_cast<std::uint32_t>(std::strlen(c.name)), s.cut,
               s.requested);
  if (s.refusals >= 1) o.openRefused(o.context, win::kGenericRead | win::kGenericWrite, s.refusal);
  if (s.refusals == 2) o.openRefused(o.context, win::kGenericRead, s.refusal);
  if (s.requested && s.refusals < 2) {
    o.opened(o.context, s.fileType);
    if (s.fileType == kDisk) o.sizeRead(o.context, s.sizeRefusal, s.sizeRefusal ? 0 : 700);
  }
}

// A stream that notes what it was handed.
struct Handed final : EntryStream {
  void ListingTried(const Explanation& e) override {
    ++listings;
    fieldCount = e.decision.fieldCount;
    path = Str(e.decision.settings.mailDirectoryPath);
    EXPECT_TRUE(e.listingTried);
  }

  void Entry(const ExplainedEntry& entry, std::uint32_t index) override {
    names.push_back(Str(entry.name));
    reasons.push_back(Str(ReasonText(entry)));
    indexes.push_back(index);
    sizes.push_back(entry.size);
    EXPECT_EQ(ReasonOf(entry) == Reason::kCounted, ReasonText(entry).Length() == 0);
  }

  int listings = 0;
  std::int32_t fieldCount = -1;  // as the listing found them
  std::string path;
  std::vector<std::string> names;
  std::vector<std::string> reasons;
  std::vector<std::uint32_t> indexes;
  std::vector<std::uint64_t> sizes;
};

TEST(EntryReason, FollowsTheMeasurementsSteps) {
  for (const ReasonCase& c : kReasonCases) {
    SCOPED_TRACE(c.name);
    Explanation e;
    Handed handed;
    {
      const EntryCollector collector(&e, &handed);
      ReportSteps(collector.observer, c);
      // The entry is handed on once the measurement is past it.
      EXPECT_TRUE(handed.names.empty());
    }
    ASSERT_EQ(handed.names.size(), 1u);
    EXPECT_EQ(handed.names[0], c.name);
    EXPECT_EQ(handed.reasons[0], c.reason);
    EXPECT_EQ(e.filesCounted, *c.reason == '\0' ? 1u : 0u);
  }
}

// One listing of every case: each entry handed on once, in order, and the
// figures the hints read are those of the entries' reasons.
TEST(EntryFigures, TallyTheEntriesAsTheyPass) {
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "only counted");
    Explanation e;
    Handed handed;
    {
      const EntryCollector collector(&e, streamed ? &handed : nullptr);
      const MeasureObserver& o = collector.observer;
      o.listingStarted(o.context, "mail\\*.*", true, 0);
      for (const ReasonCase& c : kReasonCases) ReportSteps(o, c);
      o.fetchRefused(o.context, win::kErrorNoMoreFiles);
    }
    std::vector<std::string> names, reasons;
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
    for (std::uint32_t i = 0; i < handed.indexes.size(); ++i) EXPECT_EQ(handed.indexes[i], i);
  }

  // Held only where another opener refused an open: not for access denied.
  Explanation e;
  {
    const EntryCollector collector(&e, nullptr);
    for (const ReasonCase& c : kReasonCases) {
      if (c.steps.refusal != 32) ReportSteps(collector.observer, c);
    }
  }
  EXPECT_FALSE(SawFileHeld(e));
  EXPECT_EQ(e.figures.heldOpen, 0u);
}

// The inputs reach fendrako's decision through fendrako's own rules, and
// each field's effect is what InterpretOptions did.
TEST(Explain, TakesTheInputsAsFendrakoWouldHaveThem) {
  const std::string longest(31, 'u');
  const struct {
    std::string account;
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
    EXPECT_EQ(Str(e.loginName), c.tooLong ? "" : c.account);
    EXPECT_EQ(e.loginNameTooLong, c.tooLong);
    EXPECT_EQ(Str(e.decision.settings.mailDirectoryPath), c.path);
  }
}

TEST(Explain, KeepsWhatEachFieldSet) {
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
  ASSERT_EQ(e.fields.Count(), 6u);
  EXPECT_EQ(e.decision.fieldCount, 6);
  for (std::uint32_t i = 0; i < e.fields.Count(); ++i) {
    SCOPED_TRACE(expected[i].field);
    EXPECT_EQ(Str(e.fields[i].field), expected[i].field);
    EXPECT_EQ(e.fields[i].option, expected[i].option);
    EXPECT_EQ(Str(e.fields[i].path), expected[i].path);
    EXPECT_EQ(e.fields[i].size, expected[i].size);
  }
  EXPECT_EQ(Str(e.decision.settings.mailDirectoryPath), "B\\jsmith");
  EXPECT_EQ(e.decision.settings.maximumSize, 5);
  EXPECT_EQ(e.decision.settings.warningSize, 7);
  EXPECT_FALSE(e.decision.boxDue);  // nothing there: 0 used, below 7

  const Explanation usage = Explain("jsmith", "", "help");
  EXPECT_TRUE(usage.decision.usageDue);
  EXPECT_EQ(usage.fields.Count(), 0u);
  EXPECT_EQ(Str(usage.decision.boxTitle), "FENDRAKO.EXE");
}

// A report shows the field count and the path before the entries, while
// the decision is still being made: the stream has them as it will be.
TEST(Explain, HandsTheStreamWhatComesBeforeTheEntries) {
  for (const char* tail : {"-Pa -S5 -x -Pb\\~u -W7", "-W1 -S3", "-Pnowhere\\~U -Pthere -Pa-b"}) {
    SCOPED_TRACE(tail);
    Handed handed;
    const Explanation e = Explain("jsmith", "", tail, &handed);
    EXPECT_EQ(handed.listings, 1);
    EXPECT_EQ(handed.fieldCount, e.decision.fieldCount);
    EXPECT_EQ(handed.path, Str(e.decision.settings.mailDirectoryPath));
  }
  Handed handed;
  const Explanation usage = Explain("jsmith", "", "help", &handed);
  EXPECT_FALSE(usage.listingTried);
  EXPECT_EQ(handed.listings, 0);
}

}  // namespace
