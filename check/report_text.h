// The reports for a reader: one login in full, or one line per user.
#pragma once

#include <cstdio>

#include "check/each_user.h"
#include "check/report.h"

// The tail, the fields, the inputs, the path, the entries (after the first
// 50 only a summary, unless allEntries), the totals, the decision, the box
// and the hints that apply.
void WriteReport(std::FILE* out, const LoginReport& login);
// At the end, one line per user, largest first, then the totals and whose
// identity measured.
EachUserWriter TextEachUserWriter();
