#include "check/check.h"

#include <cstdio>
#include <cstdlib>

#include "check/each_user.h"
#include "check/explain.h"
#include "check/output.h"
#include "check/report_json.h"
#include "check/report_text.h"
#include "platform/identity.h"

namespace {

void ShowProgress(void*, std::uint32_t done, std::uint32_t found) {
  Put(stderr, "\r");
  PutInteger(stderr, done);
  Put(stderr, " of ");
  PutInteger(stderr, found);
  Put(stderr, " users measured");
  // The line is gone once every user is measured.
  if (done == found) std::fputs("\r                                        \r", stderr);
  std::fflush(stderr);
}

void NoProgress(void*, std::uint32_t, std::uint32_t) {}

int EachUserStatus(const EachUserOutcome& outcome) {
  if (!outcome.listed || !outcome.complete || outcome.totals.notListed > 0) return kNotListed;
  return outcome.totals.boxesDue > 0 ? kBoxDue : kNoBoxDue;
}

// Explains the login with the identity of its account where one was named
// and can be taken (natively, run as root), else as the caller; *measuredAs
// says whose identity it was, empty when none could be taken.
Explanation ExplainAs(const CheckOptions& options, const Text& pmuser, const Text& tail,
                      Text* measuredAs) {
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
  Explanation e = Explain(login, pmuser, tail);
  if (asAccount && !TakeCallerIdentity()) std::abort();
  return e;
}

int Status(const Explanation& e) {
  if (e.usageDue) return kBoxDue;
  if (!e.listed) return kNotListed;
  return e.boxDue ? kBoxDue : kNoBoxDue;
}

}  // namespace

int RefuseOptions(const OptionReader& reader) {
  Put(stderr, "fendrako-check: ");
  Put(stderr, reader.error);
  Put(stderr, "\n");
  return kBadUse;
}

int RunCheck(const CheckOptions& options, const ProcessStart& start, bool progressShown) {
  if (options.help) {
    Put(stdout, HelpText());
    return kNoBoxDue;
  }
  if (options.version) {
    Put(stdout, "fendrako-check " FENDRAKO_VERSION "\n");
    return kNoBoxDue;
  }
  const Text tail = CommandTail(start);
  const Text pmuser = options.pmuserSource == PmuserSource::kEnvironment
                          ? EnvironmentValue(start, "PMUSER")
                          : options.pmuser;
  if (options.eachUser) {
    const Progress progress{nullptr, progressShown ? ShowProgress : NoProgress};
    EachUserRequest request;
    request.directory = options.eachUserDirectory;
    request.pmuserValue = pmuser;
    request.tail = tail;
    request.asCaller = options.asCaller;
    request.jobs = options.jobs;
    const EachUserOutcome outcome = MeasureEachUser(
        request, options.json ? JsonEachUserWriter() : TextEachUserWriter(), stdout, progress);
    if (!outcome.complete)
      Put(stderr, "fendrako-check: a measuring process failed; the report stops early\n");
    return EachUserStatus(outcome);
  }
  Text measuredAs;
  const Explanation e = ExplainAs(options, pmuser, tail, &measuredAs);
  if (options.json) {
    WriteJsonReport(stdout, e, measuredAs);
  } else {
    static const char* const kPmuserSources[] = {"the environment", "--pmuser", "--no-pmuser"};
    const InputSources sources{options.userGiven ? "--user" : "the caller's",
                               kPmuserSources[static_cast<int>(options.pmuserSource)], measuredAs};
    WriteReport(stdout, e, sources, options.allEntries);
  }
  return Status(e);
}
