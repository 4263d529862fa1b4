// The reports as one JSON document: strict, UTF-8, nothing summarised.
#pragma once

#include <cstdio>

#include "check/each_user.h"
#include "check/explain.h"

// "measuredAs" first: the account whose identity measured, null when
// nothing was; then "reason": why nothing was measured, or why as another
// account than the one named, else null.
void WriteJsonReport(std::FILE* out, const Explanation& explanation);
// {"directory", "listed", "listingError", "caller", "asEachUser", "users":
// [...], "boxes", "notListed", "bytes"}; each user is the object of
// WriteJsonReport with "user" and "link" in front, written as soon as the
// user is measured.
EachUserWriter JsonEachUserWriter();
