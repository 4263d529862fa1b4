#include "check/check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/base/exit_status.h"
#include "check/base/memory.h"
#include "check/each_user.h"
#include "check/explain/summary.h"
#include "check/login.h"
#include "check/measure_as.h"
#include "check/reports/formats.h"
#include "check/reports/output.h"
#include "check/reports/report_mbox.h"
#include "check/send.h"
#include "check/summary_task.h"
#include "check/workers/pool.h"
#include "platform/identity.h"
#include "text/fields.h"

namespace {

// Whose identity measures the run's logins, the one place that decides it:
// natively as root, unless --as-caller, each login the run names (--user
// NAME, each user of --each-user) with its account's; the caller's own
// login, and every login where no identity can be taken, with the caller's.
struct Identities {
  bool taken;         // other accounts' identities are taken
  Measurer measurer;  // of the run's logins
};

Identities IdentitiesOf(const CheckOptions& options) {
  // Only a run that names a login or mails the warnings asks the system.
  const bool asks = options.eachUser || options.userGiven || options.format == FormatNamed("mbox");
  if (!asks || options.asCaller || !MayTakeIdentities()) {
    return Identities{false, Measurer::kCaller};
  }
  if (options.eachUser) return Identities{true, Measurer::kEntryOwner};
  return Identities{true, options.userGiven ? Measurer::kGivenAccount : Measurer::kCaller};
}

// What the run measures and how, known before the first login.
struct RunInputs {
  const CheckOptions& options;
  Text pmuser;             // the PMUSER value the options give
  Text tail;               // fendrako's command tail
  Text checkOptionInTail;  // for the hints (CheckOptionIn)
  Identities identities;
  TimeLimits limits;
  bool progressShown;  // --each-user's, on standard error
};

// One line on standard error where the logins the run names are to be
// measured with their accounts' identities and no identity can be taken,
// before the first login: here, not in the worker, whose standard error
// goes nowhere.
void SayIfIdentitiesRefused(const RunInputs& run) {
  if (run.identities.measurer == Measurer::kCaller) return;
  const Text refused = IdentityRefusal();
  if (refused.Length() == 0) return;
  Complain(Concat(
      Concat("no other account's identity can be taken (", refused),
      "), so no user is measured; --as-caller measures with the check's own identity instead"));
}

// The run's time limits, counted from start.
TimeLimits LimitsOf(const CheckOptions& options, std::uint64_t start) {
  TimeLimits limits;
  limits.user = options.userTimeout;
  limits.run = options.timeout;
  limits.runStart = start;
  return limits;
}

// What the run does once a user's part of the report is written: where
// the warnings are mailed, says why a due user gets no message and with
// --send submits the user's; with --each-user at a terminal, shows the
// progress.
class AfterUser final : public UserWritten {
 public:
  AfterUser(bool mailed, Outbox* outbox, bool progressShown)
      : mailed_(mailed), outbox_(outbox), progressShown_(progressShown) {}

  void Written(std::uint32_t index, std::uint32_t count, const UserSummary& user) override {
    if (mailed_) Mail(index, user);
    if (progressShown_) ShowProgress(index + 1, count);
  }

 private:
  void Mail(std::uint32_t index, const UserSummary& user) {
    const Text why = user.boxDue ? WhyNoMessage(user) : Text();
    if (why.Length() > 0) {
      Complain(Concat(Concat(Concat("no message to \"", user.user), "\": "), why));
    }
    if (outbox_ != nullptr) SubmitUserPart(outbox_, index, user);
  }

  static void ShowProgress(std::uint32_t done, std::uint32_t found) {
    WriteText(stderr, "\r");
    WriteInteger(stderr, done);
    WriteText(stderr, " of ");
    WriteInteger(stderr, found);
    WriteText(stderr, " users measured");
    // The line is gone once every user is measured. Progress lost to a
    // failed write is no fault of the report's.
    if (done == found) (void)std::fputs("\r                                        \r", stderr);
    (void)std::fflush(stderr);
  }

  bool mailed_;
  Outbox* outbox_;
  bool progressShown_;
};

// Every user measures the same directory when the path comes out the same
// whatever the login name (no ~U in the -P that wins).
bool SameForEveryUser(const Text& tail, const Text& pmuser) {
  const std::int32_t fields = CountFields(tail, "-");
  if (fields < 2) return false;
  return TextEquals(InterpretOptions(tail, fields, "a", pmuser).mailDirectoryPath,
                    InterpretOptions(tail, fields, "b", pmuser).mailDirectoryPath);
}

// --each-user's report to out; its exit status, where a spool that cannot
// be listed or holds no users is a stop.
int ReportEachUser(const RunInputs& run, std::FILE* out, AfterUser* after) {
  const CheckOptions& options = run.options;
  if (SameForEveryUser(run.tail, run.pmuser)) {
    Complain("the path holds no ~U, so every user measures the same directory");
  }
  SayIfIdentitiesRefused(run);
  EachUserRequest request;
  request.directory = options.eachUserDirectory;
  request.pmuserValue = run.pmuser;
  request.tail = run.tail;
  request.checkOptionInTail = run.checkOptionInTail;
  request.measurer = run.identities.measurer;
  request.jobs = options.jobs;
  request.limits = run.limits;
  const ReportWriter& writer = options.format->writer;
  const EachUserOutcome outcome = WriteEachUserReport(request, writer, out, after);
  if (!outcome.listed) {
    const Text why = outcome.listingStopped.Length() > 0
                         ? Concat(Concat(options.eachUserDirectory, ": cannot list it: "),
                                  outcome.listingStopped)
                         : Concat(Concat(Concat(options.eachUserDirectory, ": cannot list it ("),
                                         ErrorName(outcome.listingRefusal)),
                                  "): it is missing, is not a directory or may not be read");
    return writer.WriteStop(stdout, Stop{"--each-user ", why, kNotListed});
  }
  // Standard output that cannot be written is RunCheck's to report.
  if (!outcome.complete) return kOutputFailed;
  if (outcome.totals.users == 0) {
    // An empty spool is more often a file system not mounted than one
    // without users.
    const Text empty = Concat(options.eachUserDirectory,
                              " holds no user directories: is its file system mounted?");
    return writer.WriteStop(stdout, Stop{"--each-user ", empty, writer.Status(outcome.totals)});
  }
  return writer.Status(outcome.totals);
}

// The login's report to out; its exit status.
int ReportLogin(const RunInputs& run, std::FILE* out, AfterUser* after) {
  static const char* const kPmuserSources[] = {"the environment", "--pmuser", "--no-pmuser"};
  const CheckOptions& options = run.options;
  if (options.userGiven) SayIfIdentitiesRefused(run);
  LoginRequest request;
  request.userGiven = options.userGiven;
  request.user = options.user;
  request.pmuserValue = run.pmuser;
  request.tail = run.tail;
  request.measurer = run.identities.measurer;
  request.limits = run.limits;
  request.report = LoginReport{nullptr,
                               {options.userGiven ? "--user" : "the caller's",
                                kPmuserSources[static_cast<int>(options.pmuserSource)]},
                               options.allEntries,
                               run.checkOptionInTail};
  const ReportWriter& writer = options.format->writer;
  UserSummary summary;
  // Standard output that cannot be written is RunCheck's to report.
  if (!WriteLoginReport(request, writer, out, after, &summary)) return kOutputFailed;
  RunTotals totals;
  CountUser(&totals, summary);
  return writer.Status(totals);
}

// The report of the run to out, after tells of each user; its exit status.
int WriteReport(const RunInputs& run, std::FILE* out, AfterUser* after) {
  if (run.options.eachUser) return ReportEachUser(run, out, after);
  return ReportLogin(run, out, after);
}

// Why the tail gives no warning to mail: the usage box, or no warning size
// above 0 (-W missing, not a number or 0), which would warn every user.
// Empty where it gives one.
Text MailTailRefusal(const Text& tail, const Text& pmuser) {
  const std::int32_t fields = CountFields(tail, "-");
  if (fields < 2) return "the tail holds no \"-\": fendrako would show its usage box, no warning";
  if (InterpretOptions(tail, fields, "a", pmuser).warningSize > 0) return Text();
  return "the tail gives no warning size above 0 (-W), which would warn every user";
}

// --format=mbox: the messages written, or with --send submitted.
int Mail(const RunInputs& run) {
  const CheckOptions& options = run.options;
  const Text refused = MailTailRefusal(run.tail, run.pmuser);
  if (refused.Length() > 0) {
    Complain(Concat("--format=mbox: ", refused));
    return kBadUse;
  }
  MboxRun mbox;
  mbox.mail = options.mail;
  mbox.identitiesTaken = run.identities.taken;
  mbox.callerLogin = LoginName();
  mbox.timeout = options.timeout;
  SetMboxRun(mbox);
  if (!options.mail.send) {
    AfterUser after(true, nullptr, run.progressShown);
    return WriteReport(run, stdout, &after);
  }
  int status = 0;
  Outbox* outbox = OpenOutbox(options, run.limits, &status);
  if (outbox == nullptr) return status;
  AfterUser after(true, outbox, run.progressShown);
  return CloseOutbox(outbox, WriteReport(run, OutboxStream(outbox), &after));
}

// The report of options on standard output; its exit status.
int Report(const CheckOptions& options, const ProcessStart& start, const TimeLimits& limits,
           bool progressShown) {
  if (options.help) {
    WriteText(stdout, HelpText());
    return kNoBoxDue;
  }
  if (options.version) {
    WriteText(stdout, "fendrako-check " FENDRAKO_VERSION "\n");
    return kNoBoxDue;
  }
  const Text tail = CommandTail(start);
  const RunInputs run{options,
                      options.pmuserSource == PmuserSource::kEnvironment
                          ? EnvironmentValue(start, "PMUSER")
                          : options.pmuser,
                      tail,
                      CheckOptionIn(tail),
                      IdentitiesOf(options),
                      limits,
                      progressShown && options.eachUser};
  if (options.format == FormatNamed("mbox")) return Mail(run);
  AfterUser after(false, nullptr, run.progressShown);
  return WriteReport(run, stdout, &after);
}

}  // namespace

int RefuseOptions(const OptionReader& reader) {
  return reader.options.format->writer.WriteStop(stdout, Stop{"", reader.error, kBadUse});
}

int RunCheck(const CheckOptions& options, const ProcessStart& start, bool progressShown) {
  const int status = Report(options, start, LimitsOf(options, RunClock()), progressShown);
  // The report's own texts (names, hints) may have come out empty.
  ExitIfMemoryRanOut();
  if (OutputWritten(stdout)) return status;
  // A report cut short must not pass for one: a monitor would read a box
  // due, or none, from the status.
  const int error = errno;
  const Text failed = "cannot write the report to standard output";
  const Text why = error != 0 ? Concat(Concat(failed, ": "), std::strerror(error)) : failed;
  return options.format->writer.WriteStop(nullptr, Stop{"", why, kOutputFailed});
}
