// --each-user: every user directory below a directory measured in turn, in
// name order, each user's part of the report written as soon as it is known.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/base/list.h"
#include "check/explain/explain.h"
#include "check/explain/summary.h"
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
  bool asCaller = false;   // keep the caller's identity even where others can be taken
  std::uint32_t jobs = 1;  // users measured at a time, where the platform can
  TimeLimits limits;       // a user past them is reported as timed out, not measured
  UserHandedOn handedOn;   // where given
};

// What every format knows before the first user.
struct EachUserHead {
  Text directory;
  bool listed = false;
  win::Dword listingRefusal = 0;
  bool eachAsItself = false;  // each user to be measured with its own account's identity
  Text identitiesRefused;     // where eachAsItself: why no identity can be taken, so that no
                              // user is measured (IdentitiesRefused); empty otherwise
  Text caller;                // the account the check itself runs as
};

// One measured user, handed to the format once, in name order.
struct UserResult {
  std::uint32_t index;  // from 0
  const UserSummary& summary;
  const Explanation& explanation;
};

// What a format knows of a user before it is measured, for writing the
// user's part while the measurement runs.
struct UserStart {
  std::FILE* out;  // where the user's part goes
  std::uint32_t index;
  const Text& user;
  bool link;
};

// A report format of --each-user. begin, then user for every user in name
// order (a chunk of the report, or nothing for a format that writes it all
// at the end), then end with one summary per user in name order. user may
// run in another process than begin and end: it keeps no state.
struct EachUserWriter {
  void (*begin)(std::FILE* out, const EachUserHead& head);
  void (*user)(std::FILE* out, const UserResult& user);
  void (*end)(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
              const EachUserTotals& totals);
  // For a format that shows each user's entries: the stream the user's
  // measurement feeds, which writes the part up to the end of the entries
  // to user->out as it goes, user then the rest. nullptr for the others.
  EntryStream (*entries)(UserStart* user) = nullptr;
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
  EachUserTotals totals;
};

// Lists the directory: every subdirectory, or link to one, that is neither
// hidden nor system is a user, its name the login name. Measures the tail
// for each in name order and writes the report through writer to out.
// Where the platform can take identities (natively, run as root, unless
// asCaller), each user is measured with the identity of the account named
// like it where its entry (not followed) is that account's or root's, and
// as nobody otherwise (MeasureAs); the listing then follows no link, and a
// link is a user whose identity decides whether it leads to a directory.
// Elsewhere the caller's identity follows the links while listing.
EachUserOutcome MeasureEachUser(const EachUserRequest& request, const EachUserWriter& writer,
                                std::FILE* out, const Progress& progress);
