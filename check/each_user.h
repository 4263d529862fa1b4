// --each-user: every user directory below a directory measured in turn, in
// name order, each user's part of the report written as soon as it is known.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/base/list.h"
#include "check/explain/summary.h"
#include "check/reports/report.h"
#include "check/workers/pool.h"
#include "platform/win32.h"
#include "text/text.h"

// Told of each user in name order, in this process, once the user's part
// is written to out.
struct UserHandedOn {
  void* context = nullptr;
  void (*handed)(void* context, std::uint32_t index, const UserSummary& user) = nullptr;
};

struct EachUserRequest {
  Text directory;  // listed as given, at any length the platform accepts
  Text pmuserValue;
  Text tail;
  Text checkOptionInTail;  // for the hints (CheckOptionIn)
  bool asCaller = false;   // keep the caller's identity even where others can be taken
  std::uint32_t jobs = 1;  // users measured at a time, where the platform can
  TimeLimits limits;       // a user past them is reported as timed out, not measured
  UserHandedOn handedOn;   // where given
};

// Called after each user: done of found measured.
struct Progress {
  void* context;
  void (*report)(void* context, std::uint32_t done, std::uint32_t found);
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
// for each in name order and writes the report through writer to out.
// Where the platform can take identities (natively, run as root, unless
// asCaller), each user is measured with the identity of the account named
// like it where its entry (not followed) is that account's or root's, and
// as nobody otherwise (MeasureLogin); the listing then follows no link, and a
// link is a user whose identity decides whether it leads to a directory.
// Elsewhere the caller's identity follows the links while listing.
EachUserOutcome WriteEachUserReport(const EachUserRequest& request, const EachUserWriter& writer,
                                    std::FILE* out, const Progress& progress);
