// The reports as one JSON document: strict, UTF-8, nothing summarised.
#pragma once

#include <cstdio>

#include "check/explain/explain.h"
#include "check/explain/summary.h"
#include "check/reports/report.h"

// One login's object, written while the login is measured: the measurement's
// stream (JsonReportStream) writes the members up to the entries once the
// listing is tried, then each entry as it is met; FinishJsonReport writes
// the rest, or all of it when the listing was never tried. "measuredAs"
// comes first: the account whose identity measured, null when nothing was;
// then "reason": why nothing was measured, or why as another account than
// the one named, else null.
EntryStream JsonReportStream(LoginReport* report);
// The rest of the object of explanation, measured with report's stream.
void FinishJsonReport(const LoginReport& report, const Explanation& explanation,
                      const UserSummary&);
// {"directory", "listed", "listingError", "caller", "asEachUser", "users":
// [...], "boxes", "notListed", "bytes"}; each user is the login's object
// with "user" and "link" in front, written while the user is measured.
EachUserWriter JsonEachUserWriter();
