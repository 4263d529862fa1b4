// --each-user: every user directory below a directory measured in turn, in
// name order, each user's part of the report written as soon as it is known.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/explain/summary.h"
#include "check/measure_as.h"
#include "check/reports/report.h"
#include "check/summary_task.h"
#include "check/workers/pool.h"
#include "platform/win32.h"
#include "text/text.h"

struct EachUserRequest {
  Text directory;  // listed as given, at any length the platform accepts
  Text pmuserValue;
  Text tail;
  Text checkOptionInTail;                 // for the hints (CheckOptionIn)
  Measurer measurer = Measurer::kCaller;  // kCaller or kEntryOwner
  std::uint32_t jobs = 1;                 // users measured at a time, where the platform can
  TimeLimits limits;                      // a user past them is reported as timed out, not measured
};

struct EachUserOutcome {
  bool listed = false;  // the directory itself could be listed
  win::Dword listingRefusal = 0;
  Text listingStopped;    // why the listing did not end (InterruptionReason), where it did not
  bool complete = false;  // every user's part was written
  RunTotals totals;
};

// Lists the directory: every subdirectory, or link to one, that is neither
// hidden nor system is a user, its name the login name. Measures the tail
// for each in name order, writes the report through writer to out and
// tells written (where given) of each user once its part is there. For
// kEntryOwner each user is measured with the identity of the account named
// like it where its entry (not followed) is that account's or root's, and
// as nobody otherwise (MeasureLogin); the listing then follows no link, and
// a link is a user whose identity decides whether it leads to a directory.
// As the caller, the caller's identity follows the links while listing.
EachUserOutcome WriteEachUserReport(const EachUserRequest& request, const ReportWriter& writer,
                                    std::FILE* out, UserWritten* written);
