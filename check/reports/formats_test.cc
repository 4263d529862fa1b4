// The table of formats: every row named where --format, --help and the
// manual page name them, and each format's exit status worked out once, from
// the totals its writers count; the users the plugin's long output lists.
#include "check/reports/formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "check/base/exit_status.h"
#include "check/options.h"
#include "check/reports/report_plugin.h"
#include "tests/text_util.h"

namespace {

// What write wrote to a stream.
template <typename Write>
std::string Written(Write write) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return std::string();
  write(out);
  std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  if (!text.empty()) {
    EXPECT_EQ(std::fread(&text[0], 1, text.size(), out), text.size());
  }
  EXPECT_EQ(std::fclose(out), 0);
  return text;
}

TEST(Formats, EveryRowIsNamedByTheOptionTheHelpAndTheManualPage) {
  std::ifstream page(FENDRAKO_SOURCE_DIR "/docs/fendrako-check.1.in");
  ASSERT_TRUE(page.good());
  std::stringstream manual;
  manual << page.rdbuf();
  OptionReader refused;
  WordRead read;
  ReadRawOptions(&refused, "--format=xml -Px", &read);
  ASSERT_EQ(read, WordRead::kBad);
  for (const ReportFormat* format = kFormats; format < kFormats + kFormatCount; ++format) {
    const std::string name = format->name;
    SCOPED_TRACE(name);
    OptionReader reader;
    // The messages need their addresses.
    const std::string needs =
        name == "mbox" ? " --mail-to %u@example.org --mail-from q@example.org" : "";
    ReadRawOptions(&reader, ("--format=" + name + needs + " -Px").c_str(), &read);
    EXPECT_EQ(read, WordRead::kEnd);
    EXPECT_EQ(reader.options.format, format);
    EXPECT_EQ(FormatNamed(Txt(name)), format);
    EXPECT_NE(Str(refused.error).find(name), std::string::npos) << Str(refused.error);
    EXPECT_NE(std::string(HelpText()).find(" " + name), std::string::npos);
    EXPECT_NE(manual.str().find("\n.B " + name + "\n"), std::string::npos);
  }
  EXPECT_EQ(Str(refused.error),
            "unknown format 'xml' (text, json, tsv, prometheus, nagios or mbox) "
            "('fendrako-check --help' lists the options)");
  EXPECT_EQ(kFormats[0].name, std::string("text"));  // the default
  EXPECT_EQ(FormatNamed("Text"), nullptr);
}

UserSummary Measured(double used, double warning, double maximum) {
  UserSummary user;
  user.user = "jsmith";
  user.listed = true;
  user.usedSize = used;
  user.warningSize = warning;
  user.maximumSize = maximum;
  user.boxDue = used >= warning;
  return user;
}

UserSummary UsageShown() {
  UserSummary user;
  user.user = "jsmith";
  user.usageDue = true;
  user.boxDue = true;
  return user;
}

UserSummary NotListed() {
  UserSummary user;
  user.user = "jsmith";
  user.listingRefusal = win::kErrorAccessDenied;
  return user;
}

// The users of a run, the check's exit status and the plugin's: the status
// comes from the decision's own usage box, never from a count of fields.
struct StatusCase {
  const char* name;
  std::initializer_list<UserSummary> users;
  int check;
  int plugin;
};

TEST(Formats, ExitStatusComesFromTheTotalsTheWritersCount) {
  const UserSummary ok = Measured(3, 15, 20);
  const UserSummary due = Measured(16, 15, 20);
  const UserSummary atMaximum = Measured(20, 15, 20);
  const StatusCase cases[] = {
      {"no box", {ok}, kNoBoxDue, kPluginOk},
      {"a box", {due}, kBoxDue, kPluginWarning},
      {"at the maximum", {atMaximum}, kBoxDue, kPluginCritical},
      {"no maximum to be at", {Measured(20, 15, 0)}, kBoxDue, kPluginWarning},
      {"the usage box", {UsageShown()}, kBoxDue, kPluginUnknown},
      {"not listed", {NotListed()}, kNotListed, kPluginUnknown},
      // A spool without users: the run's stop gives the plugin's line.
      {"each user: none", {}, kNoBoxDue, kPluginUnknown},
      {"each user: one box", {ok, due}, kBoxDue, kPluginWarning},
      {"each user: the maximum wins", {ok, NotListed(), atMaximum}, kNotListed, kPluginCritical},
      {"each user: one not listed", {due, NotListed()}, kNotListed, kPluginUnknown},
      {"each user: the usage box", {UsageShown(), UsageShown()}, kBoxDue, kPluginUnknown},
  };
  const char* const states[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  const ReportFormat& plugin = *FormatNamed("nagios");
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunTotals totals;
    List<UserSummary> users;
    for (const UserSummary& user : c.users) {
      CountUser(&totals, user);
      users.Add(UserSummary(user));
    }
    for (const ReportFormat* format = kFormats; format < kFormats + kFormatCount; ++format) {
      EXPECT_EQ(format->writer.Status(totals), format == &plugin ? c.plugin : c.check)
          << format->name;
    }
    // The plugin's line names the state its exit status gives.
    const std::string state = std::string("FENDRAKO ") + states[c.plugin] + " - ";
    EachUserHead head;
    head.listed = true;
    const std::string line =
        Written([&](std::FILE* out) { plugin.writer.EndEachUser(out, head, users, totals); });
    EXPECT_EQ(line.substr(0, state.size()), users.Count() > 0 ? state : "") << line;
    if (users.Count() != 1) continue;
    const std::string loginLine = Written([&](std::FILE* out) {
      plugin.writer.WriteLogin(LoginReport{out, {"--user", "--pmuser"}, false}, Explanation(),
                               users[0]);
    });
    EXPECT_EQ(loginLine.substr(0, state.size()), state) << loginLine;
  }
}

TEST(Formats, AStopIsWrittenWhereTheFormatsReaderLooks) {
  const Stop stops[] = {{"", "unknown option '--bogus'", kBadUse},
                        {"--each-user ", "mail: cannot list it", kNotListed}};
  for (const Stop& stop : stops) {
    for (const ReportFormat* format = kFormats; format < kFormats + kFormatCount; ++format) {
      SCOPED_TRACE(format->name);
      int status = -1;
      const std::string out =
          Written([&](std::FILE* o) { status = format->writer.WriteStop(o, stop); });
      if (format == FormatNamed("nagios")) {
        // The plugin's line on standard output, the why alone.
        EXPECT_EQ(out, "FENDRAKO UNKNOWN - " + Str(stop.why) + "\n");
        EXPECT_EQ(status, kPluginUnknown);
      } else {
        EXPECT_EQ(out, "");  // standard error's line
        EXPECT_EQ(status, stop.status);
      }
    }
  }
}

// The plugin's long output of users given in name order, as --each-user
// hands them: the lines below the status line.
std::string LongOutput(const List<UserSummary>& users) {
  RunTotals totals;
  for (const UserSummary& user : users) CountUser(&totals, user);
  EachUserHead head;
  head.listed = true;
  const std::string out =
      Written([&](std::FILE* o) { kPluginWriter.EndEachUser(o, head, users, totals); });
  return out.substr(out.find('\n') + 1);
}

// A user measured under -W4 -S8 (MiB): due from 4, at the maximum from 8;
// high adds that many times 2^64 bytes.
UserSummary Sized(const char* name, std::uint64_t mebibytes, std::uint64_t high = 0) {
  UserSummary user = Measured(static_cast<double>(mebibytes), 4, 8);
  user.user = name;
  user.bytes = ByteCount{high, mebibytes * 1048576};
  return user;
}

UserSummary Named(const char* name, UserSummary user) {
  user.user = name;
  user.measuredAs = name;  // its own identity: a refusal reads "not listed"
  return user;
}

TEST(Formats, ThePluginListsTheUsersToActOnByConcernThenBytesThenName) {
  List<UserSummary> users;
  users.Add(Sized("bea", 1));
  users.Add(Sized("cal", 30));
  users.Add(Named("dan", NotListed()));
  users.Add(Sized("eve", 7));
  users.Add(Sized("fay", 30));
  users.Add(Named("gus", UsageShown()));
  users.Add(Sized("hal", 5));
  users.Add(Sized("amy", 5));     // out of name order: the name still decides
  users.Add(Sized("ida", 9, 1));  // more than 2^64 bytes
  users.Add(Sized("ida2", 5));
  EXPECT_EQ(LongOutput(users),
            "ida: 9.0 MiB used, warning at 4, maximum 8: at the maximum\n"
            "cal: 30.0 MiB used, warning at 4, maximum 8: at the maximum\n"
            "fay: 30.0 MiB used, warning at 4, maximum 8: at the maximum\n"
            "dan: not listed: access denied\n"
            "gus: usage box: the tail holds no \"-\"\n"
            "eve: 7.0 MiB used, warning at 4, maximum 8: box due\n"
            "amy: 5.0 MiB used, warning at 4, maximum 8: box due\n"
            "hal: 5.0 MiB used, warning at 4, maximum 8: box due\n"
            "ida2: 5.0 MiB used, warning at 4, maximum 8: box due\n");
}

TEST(Formats, ThePluginsLongOutputStopsAtFiftyLinesAndSaysHowManyMore) {
  List<UserSummary> none;
  none.Add(Sized("bea", 1));
  EXPECT_EQ(LongOutput(none), "");
  for (int concerned : {50, 51, 130}) {
    SCOPED_TRACE(concerned);
    // In name order, the sizes in no order: 7 is coprime to each count.
    List<UserSummary> users;
    for (int i = 0; i < concerned; ++i) {
      const std::string name = "u" + std::to_string(1000 + i);
      users.Add(Sized(name.c_str(), 100 + (i * 7) % concerned));
    }
    users.Add(Sized("zed", 1));
    const std::string out = LongOutput(users);
    std::istringstream lines(out);
    std::string line;
    std::uint64_t previous = ~0ull;
    int count = 0;
    for (; std::getline(lines, line) && line.rfind("and ", 0) != 0; ++count) {
      const std::uint64_t shown = std::stoull(line.substr(line.find(": ") + 2));
      EXPECT_LT(shown, previous) << line;  // the largest first
      previous = shown;
    }
    EXPECT_EQ(count, 50);
    EXPECT_EQ(previous, static_cast<std::uint64_t>(100 + concerned - 50));
    EXPECT_EQ(line, concerned > 50 ? "and " + std::to_string(concerned - 50) + " more" : "");
    EXPECT_FALSE(std::getline(lines, line));
  }
}

}  // namespace
