// The reports as one JSON document: strict, UTF-8, nothing summarised.
#pragma once

#include <cstdio>

#include "check/each_user.h"
#include "check/explain.h"
#include "check/summary.h"

// With "measuredAs", the account whose identity measured (null when none
// could be taken), and "notMeasured", why the check measured nothing
// (NotMeasuredReason, null when it measured), from login's summary.
void WriteJsonReport(std::FILE* out, const Explanation& explanation, const UserSummary& login);
// {"directory", "listed", "listingError", "caller", "asEachUser", "users":
// [...], "boxes", "notListed", "bytes"}; each user is the object of
// WriteJsonReport with "user", "link", "measuredAs" and "notMeasured" in front, written as
// soon as the user is measured.
EachUserWriter JsonEachUserWriter();
