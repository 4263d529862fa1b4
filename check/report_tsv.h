// Tab-separated rows for scripts: a header, then one row per user with the
// same eight columns: user, files, bytes, used (MiB, unrounded), warning,
// maximum, box (yes/no), error (empty, or why nothing was measured). Every
// field is EscapedText, so no field holds a raw tab or line break.
#pragma once

#include <cstdio>

#include "check/summary.h"
#include "check/summary_writer.h"

void WriteTsvHeader(std::FILE* out);
void WriteTsvRow(std::FILE* out, const UserSummary& user);
// The rows as a SummaryWriter; it keeps no state.
SummaryWriter TsvWriter();
// The error column of user: empty when the directory was measured.
Text SummaryError(const UserSummary& user);
