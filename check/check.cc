#include "check/check.h"

#include <cstdio>
#include <cstdlib>

#include "check/each_user.h"
#include "check/exit_status.h"
#include "check/explain.h"
#include "check/formats.h"
#include "check/memory.h"
#include "check/output.h"
#include "check/summary.h"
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

// Explains the login with the identity of its account where one was named
// and can be taken (natively, run as root), else as the caller, the entries
// going to stream where one is given; *measuredAs says whose identity it
// was, empty when none could be taken, and is set before the measurement.
Explanation ExplainAs(const CheckOptions& options, const Text& pmuser, const Text& tail,
                      Text* measuredAs, const EntryStream* stream) {
  const Text login = options.userGiven ? options.user : LoginName();
  const bool asAccount = options.userGiven && !options.asCaller && MayTakeIdentities();
  *measuredAs = asAccount ? TakeIdentityOf(login, AccountUse::kGiven) : CallerAccount();
  if (measuredAs->Length() == 0) {
    Explanation refused;
    refused.tail = tail;
    refused.loginName = login;
    refused.listingRefusal = win::kErrorAccessDenied;
    return refused;
  }
  Explanation e = Explain(login, pmuser, tail, stream);
  if (asAccount && !TakeCallerIdentity()) std::abort();
  return e;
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
  EachUserRequest request;
  request.directory = options.eachUserDirectory;
  request.pmuserValue = pmuser;
  request.tail = tail;
  request.asCaller = options.asCaller;
  request.jobs = options.jobs;
  const ReportFormat& format = *options.format;
  const EachUserOutcome outcome = MeasureEachUser(request, format.eachUser(), stdout, progress);
  if (!outcome.listed) {
    const Text why = Concat(Concat(Concat(options.eachUserDirectory, ": cannot list it ("),
                                   ErrorName(outcome.listingRefusal)),
                            "): it is missing, is not a directory or may not be read");
    return format.writeStop(stdout, Stop{"--each-user ", why, kNotListed});
  }
  if (!outcome.complete) {
    const Stop failed{"", "a measuring process failed, so the report stops early", kNotListed};
    return format.writeStop(stdout, failed);
  }
  if (outcome.totals.users == 0) {
    // An empty spool is more often a file system not mounted than one
    // without users.
    const Text empty = Concat(options.eachUserDirectory,
                              " holds no user directories: is its file system mounted?");
    return format.writeStop(stdout, Stop{"--each-user ", empty, format.status(outcome.totals)});
  }
  return format.status(outcome.totals);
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

  // A report that shows the entries writes them as the measurement meets them.
  static const char* const kPmuserSources[] = {"the environment", "--pmuser", "--no-pmuser"};
  const ReportFormat& format = *options.format;
  LoginReport report{stdout,
                     {options.userGiven ? "--user" : "the caller's",
                      kPmuserSources[static_cast<int>(options.pmuserSource)]},
                     Text(),
                     options.allEntries};
  const EntryStream stream =
      format.loginEntries != nullptr ? format.loginEntries(&report) : EntryStream();
  const Explanation e = ExplainAs(options, pmuser, tail, &report.measuredAs,
                                  format.loginEntries != nullptr ? &stream : nullptr);
  UserSummary summary = SummarizeUser(e.loginName, e);
  summary.measuredAs = report.measuredAs;
  format.writeLogin(report, e, summary);
  EachUserTotals totals;
  CountUser(&totals, summary);
  return format.status(totals);
}

}  // namespace

int RefuseOptions(const OptionReader& reader) {
  return reader.options.format->writeStop(stdout, Stop{"", reader.error, kBadUse});
}

int RunCheck(const CheckOptions& options, const ProcessStart& start, bool progressShown) {
  const int status = Report(options, start, progressShown);
  // The report's own texts (names, hints) may have come out empty.
  ExitIfMemoryRanOut();
  return status;
}
