// The reports for a reader: one login in full, or one line per user.
#pragma once

#include <cstdio>

#include "check/each_user.h"
#include "check/explain.h"

// Where the login name and the PMUSER value came from, for the report.
struct InputSources {
  const char* loginName;    // "the caller's", "--user", ...
  const char* pmuserValue;  // "the environment", "--pmuser", "--no-pmuser"
};

// The tail, the fields, the inputs, whose identity measured, the path, the entries (after the first
// 50 only a summary, unless allEntries), the totals, the decision, the box
// and the hints that apply.
void WriteReport(std::FILE* out, const Explanation& explanation, const InputSources& sources,
                 bool allEntries);
// At the end, one line per user, largest first, then the totals and whose
// identity measured.
EachUserWriter TextEachUserWriter();
