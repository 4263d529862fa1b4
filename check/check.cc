#include "check/check.h"

#include <cstdio>
#include <cstdlib>

#include "check/each_user.h"
#include "check/explain.h"
#include "check/measure_as.h"
#include "check/memory.h"
#include "check/output.h"
#include "check/report_json.h"
#include "check/report_metrics.h"
#include "check/report_plugin.h"
#include "check/report_text.h"
#include "check/report_tsv.h"
#include "check/summary.h"
#include "check/visible.h"
#include "platform/identity.h"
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

// One line on standard error, the check's name in front.
void Complain(const Text& message) {
  WriteText(stderr, "fendrako-check: ");
  WriteText(stderr, TerminalText(message));
  WriteText(stderr, "\n");
}

int EachUserStatus(const EachUserOutcome& outcome) {
  if (!outcome.listed || !outcome.complete || outcome.totals.notListed > 0 ||
      outcome.identitiesRefused) {
    return kNotListed;
  }
  return outcome.totals.boxesDue > 0 ? kBoxDue : kNoBoxDue;
}

// One line on standard error where each login is to be measured with its
// account's identity and no identity can be taken, before the first login.
void SayIfIdentitiesRefused(const CheckOptions& options) {
  if (options.asCaller || !MayTakeIdentities()) return;
  const Text refused = IdentitiesRefused();
  if (refused.Length() == 0) return;
  Complain(Concat(
      Concat("no other account's identity can be taken (", refused),
      "), so no user is measured; --as-caller measures with the check's own identity instead"));
}

// Measures the login with the identity of its account where one was named
// and can be taken (natively, run as root), else as the caller, the entries
// going to stream where one is given.
Measured MeasureLogin(const CheckOptions& options, const Text& pmuser, const Text& tail,
                      const EntryStream* stream) {
  if (options.userGiven) SayIfIdentitiesRefused(options);
  MeasureRequest request;
  request.login = options.userGiven ? options.user : LoginName();
  request.pmuserValue = pmuser;
  request.tail = tail;
  const bool asAccount = options.userGiven && !options.asCaller && MayTakeIdentities();
  request.measurer = asAccount ? Measurer::kGivenAccount : Measurer::kCaller;
  request.caller = CallerAccount();
  request.stream = stream;
  return MeasureAs(request);
}

int Status(const Explanation& e) {
  if (e.decision.usageDue) return kBoxDue;
  if (!e.listed) return kNotListed;
  return e.decision.boxDue ? kBoxDue : kNoBoxDue;
}

EachUserWriter WriterOf(Format format) {
  switch (format) {
    case Format::kJson:
      return JsonEachUserWriter();
    case Format::kTsv:
      return TsvEachUserWriter();
    case Format::kPrometheus:
      return MetricsEachUserWriter();
    case Format::kNagios:
      return PluginEachUserWriter();
    case Format::kText:
      break;
  }
  return TextEachUserWriter();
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
  SayIfIdentitiesRefused(options);
  const Progress progress{nullptr, progressShown ? ShowProgress : NoProgress};
  EachUserRequest request;
  request.directory = options.eachUserDirectory;
  request.pmuserValue = pmuser;
  request.tail = tail;
  request.asCaller = options.asCaller;
  request.jobs = options.jobs;
  const EachUserOutcome outcome =
      MeasureEachUser(request, WriterOf(options.format), stdout, progress);
  const bool nagios = options.format == Format::kNagios;
  if (!outcome.listed) {
    const Text why = Concat(Concat(Concat(options.eachUserDirectory, ": cannot list it ("),
                                   ErrorName(outcome.listingRefusal)),
                            "): it is missing, is not a directory or may not be read");
    if (nagios) return WritePluginUnknown(stdout, why);
    Complain(Concat("--each-user ", why));
    return kNotListed;
  }
  if (!outcome.complete) {
    const Text failed = "a measuring process failed, so the report stops early";
    if (nagios) return WritePluginUnknown(stdout, failed);
    Complain(failed);
  }
  const EachUserTotals& totals = outcome.totals;
  if (outcome.complete && totals.users == 0) {
    // An empty spool is more often a file system not mounted than one
    // without users.
    const Text empty = Concat(options.eachUserDirectory,
                              " holds no user directories: is its file system mounted?");
    if (nagios) return WritePluginUnknown(stdout, empty);
    Complain(Concat("--each-user ", empty));
  }
  if (!nagios) return EachUserStatus(outcome);
  const bool usage = CountFields(tail, "-") < 2;  // the usage box for every user
  return PluginStatus(totals.atMaximum, totals.notListed + (usage ? totals.users : 0),
                      totals.boxesDue);
}

// The report of options on standard output; its exit status.
int Report(const CheckOptions& options, const ProcessStart& start, bool progressShown) {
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

  // The report that shows the entries is written as the measurement meets them.
  static const char* const kPmuserSources[] = {"the environment", "--pmuser", "--no-pmuser"};
  const InputSources sources{options.userGiven ? "--user" : "the caller's",
                             kPmuserSources[static_cast<int>(options.pmuserSource)]};
  TextReport text{stdout, &sources, options.allEntries};
  JsonReport json{stdout};
  const EntryStream streams[] = {TextReportStream(&text), JsonReportStream(&json)};
  const EntryStream* stream = options.format == Format::kText   ? &streams[0]
                              : options.format == Format::kJson ? &streams[1]
                                                                : nullptr;
  const Measured measured = MeasureLogin(options, pmuser, tail, stream);
  const Explanation& e = measured.explanation;
  const UserSummary& summary = measured.summary;
  switch (options.format) {
    case Format::kText:
      FinishReport(text, e);
      break;
    case Format::kJson:
      FinishJsonReport(json, e);
      break;
    case Format::kTsv:
      WriteTsvHeader(stdout);
      WriteTsvRow(stdout, summary);
      break;
    case Format::kPrometheus:
      WriteMetrics(stdout, &summary, 1);
      break;
    case Format::kNagios: {
      PluginTally tally;
      TallyUser(&tally, summary);
      return WritePluginLine(stdout, tally);
    }
  }
  return Status(e);
}

}  // namespace

int RefuseOptions(const OptionReader& reader) {
  if (reader.options.format == Format::kNagios) return WritePluginUnknown(stdout, reader.error);
  Complain(reader.error);
  return kBadUse;
}

int RunCheck(const CheckOptions& options, const ProcessStart& start, bool progressShown) {
  const int status = Report(options, start, progressShown);
  // The report's own texts (names, hints) may have come out empty.
  ExitIfMemoryRanOut();
  return status;
}
