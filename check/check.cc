#include "check/check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/base/exit_status.h"
#include "check/base/memory.h"
#include "check/each_user.h"
#include "check/explain/explain.h"
#include "check/explain/summary.h"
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

// What the run measures and how, known before the first login.
struct RunInputs {
  const CheckOptions& options;
  Text pmuser;             // the PMUSER value the options give
  Text tail;               // fendrako's command tail
  Text checkOptionInTail;  // for the hints (CheckOptionIn)
  TimeLimits limits;
  bool progressShown;  // --each-user's progress on standard error
};

// The run's time limits, counted from start.
TimeLimits LimitsOf(const CheckOptions& options, std::uint64_t start) {
  TimeLimits limits;
  limits.user = options.userTimeout;
  limits.run = options.timeout;
  limits.runStart = start;
  return limits;
}

// A report of the login in the run's format, to out.
LoginReport ReportOn(const RunInputs& run, std::FILE* out) {
  static const char* const kPmuserSources[] = {"the environment", "--pmuser", "--no-pmuser"};
  const CheckOptions& options = run.options;
  return LoginReport{out,
                     {options.userGiven ? "--user" : "the caller's",
                      kPmuserSources[static_cast<int>(options.pmuserSource)]},
                     options.allEntries,
                     run.checkOptionInTail};
}

// The one login of a run without --each-user: a task of one user, so that
// the time limits apply to it as to each user of --each-user.
class LoginTask final : public SummaryTask {
 public:
  LoginTask(const RunInputs& run, const UserHandedOn& handedOn)
      : run_(run), options_(run.options), handedOn_(handedOn) {}

  // Measures the login with the identity of its account where one was named
  // and can be taken (natively, run as root), else as the caller. A report
  // that shows the entries writes them as the measurement meets them.
  void Measure(std::uint32_t, std::FILE* part, Turn*) override {
    const ReportFormat& format = *options_.format;
    LoginReport report = ReportOn(run_, part);
    const EntryStream stream =
        format.loginEntries != nullptr ? format.loginEntries(&report) : EntryStream();
    MeasureRequest request;
    request.login = options_.userGiven ? options_.user : LoginName();
    request.pmuserValue = run_.pmuser;
    request.tail = run_.tail;
    const bool asAccount = options_.userGiven && !options_.asCaller && MayTakeIdentities();
    request.measurer = asAccount ? Measurer::kGivenAccount : Measurer::kCaller;
    request.caller = CallerAccount();
    if (format.loginEntries != nullptr) request.stream = &stream;
    Measured measured = MeasureLogin(request);
    format.writeLogin(report, measured.explanation, measured.summary);
    summary = static_cast<UserSummary&&>(measured.summary);
  }

  void Interrupted(std::uint32_t, const Interruption& why, std::FILE* part) override {
    const Explanation e = ::Interrupted(options_.userGiven ? options_.user : LoginName(),
                                        run_.pmuser, run_.tail, why);
    summary = SummarizeUser(e.loginName, e);
    summary.timedOut = LimitOf(why);
    options_.format->writeLogin(ReportOn(run_, part), e, summary);
  }

  void Pass(std::uint32_t) override {
    if (handedOn_.handed != nullptr) handedOn_.handed(handedOn_.context, 0, summary);
  }

 private:
  const RunInputs& run_;
  const CheckOptions& options_;
  const UserHandedOn& handedOn_;
};

// Every user measures the same directory when the path comes out the same
// whatever the login name (no ~U in the -P that wins).
bool SameForEveryUser(const Text& tail, const Text& pmuser) {
  const std::int32_t fields = CountFields(tail, "-");
  if (fields < 2) return false;
  return TextEquals(InterpretOptions(tail, fields, "a", pmuser).mailDirectoryPath,
                    InterpretOptions(tail, fields, "b", pmuser).mailDirectoryPath);
}

// What the run writes the parts of the report to, and whom it tells of each
// user once the user's part is there.
struct Parts {
  std::FILE* out;
  UserHandedOn handedOn;
};

int RunEachUser(const RunInputs& run, const Parts& parts) {
  const CheckOptions& options = run.options;
  if (SameForEveryUser(run.tail, run.pmuser)) {
    Complain("the path holds no ~U, so every user measures the same directory");
  }
  SayIfIdentitiesRefused(options);
  const Progress progress{nullptr, run.progressShown ? ShowProgress : NoProgress};
  EachUserRequest request;
  request.directory = options.eachUserDirectory;
  request.pmuserValue = run.pmuser;
  request.tail = run.tail;
  request.checkOptionInTail = run.checkOptionInTail;
  request.asCaller = options.asCaller;
  request.jobs = options.jobs;
  request.limits = run.limits;
  request.handedOn = parts.handedOn;
  const ReportFormat& format = *options.format;
  const EachUserOutcome outcome =
      WriteEachUserReport(request, format.eachUser(), parts.out, progress);
  if (!outcome.listed) {
    const Text why = outcome.listingStopped.Length() > 0
                         ? Concat(Concat(options.eachUserDirectory, ": cannot list it: "),
                                  outcome.listingStopped)
                         : Concat(Concat(Concat(options.eachUserDirectory, ": cannot list it ("),
                                         ErrorName(outcome.listingRefusal)),
                                  "): it is missing, is not a directory or may not be read");
    return format.writeStop(stdout, Stop{"--each-user ", why, kNotListed});
  }
  // Standard output that cannot be written is RunCheck's to report.
  if (!outcome.complete) return kOutputFailed;
  if (outcome.totals.users == 0) {
    // An empty spool is more often a file system not mounted than one
    // without users.
    const Text empty = Concat(options.eachUserDirectory,
                              " holds no user directories: is its file system mounted?");
    return format.writeStop(stdout, Stop{"--each-user ", empty, format.status(outcome.totals)});
  }
  return format.status(outcome.totals);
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

// A due user that gets no message, on standard error; with --send, the
// user's message submitted.
void MailHandedOn(void* outbox, std::uint32_t index, const UserSummary& user) {
  const Text why = user.boxDue ? WhyNoMessage(user) : Text();
  if (why.Length() > 0) {
    Complain(Concat(Concat(Concat("no message to \"", user.user), "\": "), why));
  }
  if (outbox != nullptr) SubmitUserPart(static_cast<Outbox*>(outbox), index, user);
}

// The report of the run to parts.out; its exit status.
int WriteReport(const RunInputs& run, const Parts& parts) {
  const CheckOptions& options = run.options;
  if (options.eachUser) return RunEachUser(run, parts);
  const ReportFormat& format = *options.format;
  // Here, not in the worker, whose standard error goes nowhere.
  if (options.userGiven) SayIfIdentitiesRefused(options);
  LoginTask login(run, parts.handedOn);
  // Standard output that cannot be written is RunCheck's to report.
  if (!RunPool(1, 1, run.limits, login, parts.out)) return kOutputFailed;
  RunTotals totals;
  CountUser(&totals, login.summary);
  return format.status(totals);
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
  mbox.identitiesTaken = !options.asCaller && MayTakeIdentities();
  mbox.callerLogin = LoginName();
  mbox.timeout = options.timeout;
  SetMboxRun(mbox);
  Outbox* outbox = nullptr;
  if (options.mail.send) {
    int status = 0;
    outbox = OpenOutbox(options, run.limits, &status);
    if (outbox == nullptr) return status;
  }
  const Parts parts{outbox != nullptr ? OutboxStream(outbox) : stdout,
                    UserHandedOn{outbox, MailHandedOn}};
  const int status = WriteReport(run, parts);
  return outbox != nullptr ? CloseOutbox(outbox, status) : status;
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
                      limits,
                      progressShown};
  if (options.format == FormatNamed("mbox")) return Mail(run);
  return WriteReport(run, Parts{stdout, UserHandedOn()});
}

}  // namespace

int RefuseOptions(const OptionReader& reader) {
  return reader.options.format->writeStop(stdout, Stop{"", reader.error, kBadUse});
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
  return options.format->writeStop(nullptr, Stop{"", why, kOutputFailed});
}
