#include "check/check.h"

#include <cstdio>

#include "check/each_user.h"
#include "check/explain.h"
#include "check/memory.h"
#include "check/output.h"
#include "check/report_json.h"
#include "check/report_text.h"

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
  if (!all.listed) return kNotListed;
  return all.boxesDue > 0 ? kBoxDue : kNoBoxDue;
}

int Status(const Explanation& e) {
  if (e.decision.usageDue) return kBoxDue;
  if (!e.listed) return kNotListed;
  return e.decision.boxDue ? kBoxDue : kNoBoxDue;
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
  if (options.eachUser) {
    const Progress progress{nullptr, progressShown ? ShowProgress : NoProgress};
    const EachUser all = ExplainEachUser(options.eachUserDirectory, pmuser, tail, progress);
    if (options.json) {
      WriteJsonEachUserReport(stdout, all);
    } else {
      WriteEachUserReport(stdout, all);
    }
    return EachUserStatus(all);
  }
  const Explanation e = Explain(options.userGiven ? options.user : LoginName(), pmuser, tail);
  if (options.json) {
    WriteJsonReport(stdout, e);
  } else {
    static const char* const kPmuserSources[] = {"the environment", "--pmuser", "--no-pmuser"};
    const InputSources sources{options.userGiven ? "--user" : "the caller's",
                               kPmuserSources[static_cast<int>(options.pmuserSource)]};
    WriteReport(stdout, e, sources, options.allEntries);
  }
  return Status(e);
}

}  // namespace

int RefuseOptions(const OptionReader& reader) {
  WriteText(stderr, "fendrako-check: ");
  WriteText(stderr, reader.error);
  WriteText(stderr, "\n");
  return kBadUse;
}

int RunCheck(const CheckOptions& options, const ProcessStart& start, bool progressShown) {
  const int status = Report(options, start, progressShown);
  // The report's own texts (names, hints) may have come out empty.
  ExitIfMemoryRanOut();
  return status;
}
