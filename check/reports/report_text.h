// The reports for a reader: one login in full, or one line per user.
#pragma once

#include <cstdio>

#include "check/explain/explain.h"
#include "check/explain/summary.h"
#include "check/reports/report.h"

// The report of one login, written while the login is measured: the
// measurement's stream (TextReportStream) writes the tail, the fields, the
// inputs, whose identity measured, the path and the listing once it is
// tried, then the entries as they are met (after the first 50 only counted,
// unless allEntries); FinishReport writes a line for the entries not shown,
// the totals, the decision, the box and the hints that apply (and what comes
// before them when the listing was never tried).
EntryStream TextReportStream(LoginReport* report);
// The rest of the report of explanation, measured with report's stream.
void FinishReport(const LoginReport& report, const Explanation& explanation, const UserSummary&);
// At the end, one line per user, largest first, then the totals and whose
// identity measured.
EachUserWriter TextEachUserWriter();
