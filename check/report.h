// What every format is handed besides the parts of --each-user: the report
// of one login, or what stopped the check.
#pragma once

#include "check/explain.h"
#include "check/summary.h"
#include "text/text.h"

// Where the login name and the PMUSER value came from, for the report.
struct InputSources {
  const char* loginName;    // "the caller's", "--user", ...
  const char* pmuserValue;  // "the environment", "--pmuser", "--no-pmuser"
};

struct LoginReport {
  const Explanation& explanation;
  const UserSummary& summary;  // of the explanation, with whose identity measured
  InputSources sources;
  bool allEntries;  // list every entry, not only the first 50
};

// What ended the check before its report (a bad option, a directory of
// users that cannot be listed, a measuring process that failed), or what a
// monitor must not take for a report (a directory without users).
struct Stop {
  const char* about;  // named in front of why on standard error: "--each-user ", or ""
  Text why;           // one line
  int status;         // the check's own exit status for it (exit_status.h)
};
