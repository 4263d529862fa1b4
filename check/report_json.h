// The reports as one JSON document: strict, UTF-8, nothing summarised.
#pragma once

#include <cstdio>

#include "check/each_user.h"
#include "check/report.h"

// The account whose identity measured ("measuredAs", null when none could be
// taken), then the explanation.
void WriteJsonReport(std::FILE* out, const LoginReport& login);
// {"directory", "listed", "listingError", "caller", "asEachUser", "users":
// [...], "boxes", "notListed", "bytes"}; each user is the object of
// WriteJsonReport with "user", "link" and "measuredAs" in front, written as
// soon as the user is measured.
EachUserWriter JsonEachUserWriter();
