#include "check/check.h"

#include <cstdio>

#include "check/each_user.h"
#include "check/explain.h"
#include "check/output.h"
#include "check/report_json.h"
#include "check/report_metrics.h"
#include "check/report_plugin.h"
#include "check/report_text.h"
#include "check/report_tsv.h"
#include "check/summary.h"
#include "check/visible.h"
#include "text/fields.h"

namespace {

void ShowProgress(void*, std::uint32_t done, std::uint32_t found) {
  WriteText(stderr, "\r");
  WriteInteger(stderr, done);
  WriteText(stderr, " of ");
  WriteInteger(stderr, found);
  WriteText(stderr, " users measured");
  // The line is gone once every user is measured.
  if (done == found) std::fputs("\r                                        \r", stderr);
  std::fflush(stderr);
}

void NoProgress(void*, std::uint32_t, std::uint32_t) {}

int EachUserStatus(const EachUser& all) {
  for (const UserExplanation& user : all.users) {
    if (!user.explanation.decision.usageDue && !user.explanation.listed) return kNotListed;
  }
  return all.boxesDue > 0 ? kBoxDue : kNoBoxDue;
}

int Status(const Explanation& e) {
  if (e.decision.usageDue) return kBoxDue;
  if (!e.listed) return kNotListed;
  return e.decision.boxDue ? kBoxDue : kNoBoxDue;
}

// One line on standard error, the check's name in front.
void Complain(const Text& message) {
  WriteText(stderr, "fendrako-check: ");
  WriteText(stderr, TerminalText(message));
  WriteText(stderr, "\n");
}

// The summaries of the users through the writer of a line format; the
// plugin's exit status for nagios, else the check's.
struct LineFormat {
  MetricsState metrics;
  PluginTally tally;
  SummaryWriter writer;
};

void StartLineFormat(LineFormat* format, Format kind, bool eachUser) {
  format->tally.eachUser = eachUser;
  switch (kind) {
    case Format::kPrometheus:
      format->writer = MetricsWriter(&format->metrics);
      break;
    case Format::kNagios:
      format->writer = PluginWriter(&format->tally);
      break;
    default:
      format->writer = TsvWriter();
      break;
  }
  format->writer.begin(format->writer.state, stdout);
}

void AddLine(LineFormat* format, const UserSummary& user) {
  format->writer.user(format->writer.state, stdout, user);
}

// Every user measures the same directory when the path comes out the same
// whatever the login name (no ~U in the -P that wins).
bool SameForEveryUser(const Text& tail, const Text& pmuser) {
  const std::int32_t fields = CountFields(tail, "-");
  if (fields < 2) return false;
  return TextEquals(InterpretOptions(tail, fields, "a", pmuser).mailDirectoryPath,
                    InterpretOptions(tail, fields, "b", pmuser).mailDirectoryPath);
}

int RunEachUser(const CheckOptions& options, const Text& pmuser, const Text& tail,
                bool progressShown) {
  if (SameForEveryUser(tail, pmuser)) {
    Complain("the path holds no ~U, so every user measures the same directory");
  }
  const Progress progress{nullptr, progressShown ? ShowProgress : NoProgress};
  const EachUser all = ExplainEachUser(options.eachUserDirectory, pmuser, tail, progress);
  if (!all.listed) {
    const Text why = Concat(Concat(Concat(options.eachUserDirectory, ": cannot list it ("),
                                   ErrorName(all.listingRefusal)),
                            "): it is missing, is not a directory or may not be read");
    if (options.format == Format::kNagios) return WritePluginUnknown(stdout, why);
    Complain(Concat("--each-user ", why));
    return kNotListed;
  }
  switch (options.format) {
    case Format::kText:
      WriteEachUserReport(stdout, all);
      return EachUserStatus(all);
    case Format::kJson:
      WriteJsonEachUserReport(stdout, all);
      return EachUserStatus(all);
    default:
      break;
  }
  LineFormat format;
  StartLineFormat(&format, options.format, true);
  for (const UserExplanation& user : all.users) {
    AddLine(&format, SummarizeUser(user.user, user.explanation));
  }
  format.writer.end(format.writer.state, stdout);
  return options.format == Format::kNagios ? PluginStatus(format.tally) : EachUserStatus(all);
}

}  // namespace

int RefuseOptions(const OptionReader& reader) {
  if (reader.options.format == Format::kNagios) return WritePluginUnknown(stdout, reader.error);
  Complain(reader.error);
  return kBadUse;
}

int RunCheck(const CheckOptions& options, const ProcessStart& start, bool progressShown) {
  if (options.help) {
    WriteText(stdout, HelpText());
    return kNoBoxDue;
  }
  if (options.version) {
    WriteText(stdout, "fendrako-check " FENDRAKO_VERSION "\n");
    return kNoBoxDue;
  }
  const Text tail = CommandTail(start);
  const Text pmuser = options.pmuserSource == PmuserSource::kEnvironment
                          ? EnvironmentValue(start, "PMUSER")
                          : options.pmuser;
  if (options.eachUser) return RunEachUser(options, pmuser, tail, progressShown);

  const Explanation e = Explain(options.userGiven ? options.user : LoginName(), pmuser, tail);
  switch (options.format) {
    case Format::kText: {
      static const char* const kPmuserSources[] = {"the environment", "--pmuser", "--no-pmuser"};
      const InputSources sources{options.userGiven ? "--user" : "the caller's",
                                 kPmuserSources[static_cast<int>(options.pmuserSource)]};
      WriteReport(stdout, e, sources, options.allEntries);
      return Status(e);
    }
    case Format::kJson:
      WriteJsonReport(stdout, e);
      return Status(e);
    default:
      break;
  }
  LineFormat format;
  StartLineFormat(&format, options.format, false);
  AddLine(&format, SummarizeUser(e.loginName, e));
  format.writer.end(format.writer.state, stdout);
  return options.format == Format::kNagios ? PluginStatus(format.tally) : Status(e);
}
