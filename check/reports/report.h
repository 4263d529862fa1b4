// What every format is handed besides the parts of --each-user: the report
// of one login, or what stopped the check.
#pragma once

#include <cstdint>
#include <cstdio>

#include "text/number_text.h"
#include "text/text.h"

// Where the login name and the PMUSER value came from, for the report.
struct InputSources {
  const char* loginName;    // "the caller's", "--user", ...
  const char* pmuserValue;  // "the environment", "--pmuser", "--no-pmuser"
};

// One login's report, begun before the login is measured. A format that
// shows the entries writes them as the measurement meets them; the others
// write all of it once the measurement is done.
struct LoginReport {
  std::FILE* out;
  InputSources sources;
  bool allEntries;                // list every entry, not only the first 50
  std::uint32_t moreCounted = 0;  // counted among the entries not listed
  ByteCount moreBytes{};          // their bytes
};

// What ended the check before its report (a bad option, a directory of
// users that cannot be listed), or what a
// monitor must not take for a report (a directory without users).
struct Stop {
  const char* about;  // named in front of why on standard error: "--each-user ", or ""
  Text why;           // one line
  int status;         // the check's own exit status for it (exit_status.h)
};
