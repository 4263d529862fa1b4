#include "check/check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/each_user.h"
#include "check/exit_status.h"
#include "check/explain.h"
#include "check/formats.h"
#include "check/jobs.h"
#include "check/measure_as.h"
#include "check/memory.h"
#include "check/output.h"
#include "check/report_mbox.h"
#include "check/send.h"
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
  // The line is gone once every user is measured. Progress lost to a
  // failed write is no fault of the report's.
  if (done == found) (void)std::fputs("\r                                        \r", stderr);
  (void)std::fflush(stderr);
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

// Measures the login with the identity of its account where one was named
// and can be taken (natively, run as root), else as the caller, the entries
// going to stream where one is given.
Measured MeasureLogin(const CheckOptions& options, const Text& pmuser, const Text& tail,
                      const EntryStream* stream) {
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

// The run's time limits, counted from start.
TimeLimits LimitsOf(const CheckOptions& options, std::uint64_t start) {
  TimeLimits limits;
  limits.user = options.userTimeout;
  limits.run = options.timeout;
  limits.runStart = start;
  return limits;
}

// A report of the login in the format of options, to out.
LoginReport ReportOn(const CheckOptions& options, std::FILE* out) {
  static const char* const kPmuserSources[] = {"the environment", "--pmuser", "--no-pmuser"};
  return LoginReport{out,
                     {options.userGiven ? "--user" : "the caller's",
                      kPmuserSources[static_cast<int>(options.pmuserSource)]},
                     options.allEntries};
}

// The one login of a run without --each-user: a task of one user, so that
// the time limits apply to it as to each user of --each-user.
struct Login {
  const CheckOptions& options;
  const Text& pmuser;
  const Text& tail;
  const UserHandedOn& handedOn;
  UserSummary summary;  // once measured
};

// A report that shows the entries writes them as the measurement meets them.
UserSummary MeasureTheLogin(void* context, std::uint32_t, std::FILE* chunk, Turn*) {
  const Login& login = *static_cast<const Login*>(context);
  const ReportFormat& format = *login.options.format;
  LoginReport report = ReportOn(login.options, chunk);
  const EntryStream stream =
      format.loginEntries != nullptr ? format.loginEntries(&report) : EntryStream();
  Measured measured = MeasureLogin(login.options, login.pmuser, login.tail,
                                   format.loginEntries != nullptr ? &stream : nullptr);
  format.writeLogin(report, measured.explanation, measured.summary);
  return static_cast<UserSummary&&>(measured.summary);
}

UserSummary LoginInterrupted(void* context, std::uint32_t, const Interruption& why,
                             std::FILE* chunk) {
  const Login& login = *static_cast<const Login*>(context);
  const CheckOptions& options = login.options;
  const Explanation e =
      Interrupted(options.userGiven ? options.user : LoginName(), login.pmuser, login.tail, why);
  UserSummary summary = SummarizeUser(e.loginName, e);
  summary.timedOut = LimitOf(why);
  options.format->writeLogin(ReportOn(options, chunk), e, summary);
  return summary;
}

void LoginMeasured(void* context, std::uint32_t, UserSummary&& summary) {
  Login& login = *static_cast<Login*>(context);
  if (login.handedOn.handed != nullptr) login.handedOn.handed(login.handedOn.context, 0, summary);
  login.summary = static_cast<UserSummary&&>(summary);
}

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

int RunEachUser(const CheckOptions& options, const Text& pmuser, const Text& tail,
                const TimeLimits& limits, bool progressShown, const Parts& parts) {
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
  request.limits = limits;
  request.handedOn = parts.handedOn;
  const ReportFormat& format = *options.format;
  const EachUserOutcome outcome = MeasureEachUser(request, format.eachUser(), parts.out, progress);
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

// The report of the options to parts.out; its exit status.
int Measure(const CheckOptions& options, const Text& pmuser, const Text& tail,
            const TimeLimits& limits, bool progressShown, const Parts& parts) {
  if (options.eachUser) return RunEachUser(options, pmuser, tail, limits, progressShown, parts);
  const ReportFormat& format = *options.format;
  // Here, not in the worker, whose standard error goes nowhere.
  if (options.userGiven) SayIfIdentitiesRefused(options);
  Login login{options, pmuser, tail, parts.handedOn, UserSummary()};
  const UserTask task{&login, MeasureTheLogin, LoginInterrupted, LoginMeasured};
  // Standard output that cannot be written is RunCheck's to report.
  if (!MeasureUsers(1, 1, limits, task, parts.out)) return kOutputFailed;
  EachUserTotals totals;
  CountUser(&totals, login.summary);
  return format.status(totals);
}

// --format=mbox: the messages written, or with --send submitted.
int Mail(const CheckOptions& options, const Text& pmuser, const Text& tail,
         const TimeLimits& limits, bool progressShown) {
  const Text refused = MailTailRefusal(tail, pmuser);
  if (refused.Length() > 0) {
    Complain(Concat("--format=mbox: ", refused));
    return kBadUse;
  }
  MboxRun run;
  run.mail = options.mail;
  run.identitiesTaken = !options.asCaller && MayTakeIdentities();
  run.callerLogin = LoginName();
  run.timeout = options.timeout;
  SetMboxRun(run);
  Outbox* outbox = nullptr;
  if (options.mail.send) {
    int status = 0;
    outbox = OpenOutbox(options, limits, &status);
    if (outbox == nullptr) return status;
  }
  const Parts parts{outbox != nullptr ? OutboxStream(outbox) : stdout,
                    UserHandedOn{outbox, MailHandedOn}};
  const int status = Measure(options, pmuser, tail, limits, progressShown, parts);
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
  const Text pmuser = options.pmuserSource == PmuserSource::kEnvironment
                          ? EnvironmentValue(start, "PMUSER")
                          : options.pmuser;
  if (options.format == FormatNamed("mbox")) {
    return Mail(options, pmuser, tail, limits, progressShown);
  }
  return Measure(options, pmuser, tail, limits, progressShown, Parts{stdout, UserHandedOn()});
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
