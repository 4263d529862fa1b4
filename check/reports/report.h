// What every format is handed: the report of one login, the parts of
// --each-user, or what stopped the check.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/base/list.h"
#include "check/explain/explain.h"
#include "check/explain/summary.h"
#include "platform/win32.h"
#include "text/number_text.h"
#include "text/text.h"

// Where the login name and the PMUSER value came from, for the report.
struct InputSources {
  const char* loginName;    // "the caller's", "--user", ...
  const char* pmuserValue;  // "the environment", "--pmuser", "--no-pmuser"
};

// One login's report, begun before the login is measured. A format that
// shows the entries writes them as the measurement meets them; the others
// write all of it once the measurement is done.
struct LoginReport {
  std::FILE* out;
  InputSources sources;
  bool allEntries;                // list every entry, not only the first 50
  Text checkOptionInTail{};       // for the hints (HintsFor)
  std::uint32_t moreCounted = 0;  // counted among the entries not listed
  ByteCount moreBytes{};          // their bytes
};

// What ended the check before its report (a bad option, a directory of
// users that cannot be listed), or what a
// monitor must not take for a report (a directory without users).
struct Stop {
  const char* about;  // named in front of why on standard error: "--each-user ", or ""
  Text why;           // one line
  int status;         // the check's own exit status for it (exit_status.h)
};

// What every format knows before the first user.
struct EachUserHead {
  Text directory;
  bool listed = false;
  win::Dword listingRefusal = 0;
  bool eachAsItself = false;  // each user to be measured with its own account's identity
  Text identityRefusal;       // where eachAsItself: why no identity can be taken, so that no
                              // user is measured (IdentitiesRefused); empty otherwise
  Text caller;                // the account the check itself runs as
  Text checkOptionInTail;     // for the hints (HintsFor)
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
  void (*user)(std::FILE* out, const EachUserHead& head, const UserResult& user);
  void (*end)(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
              const RunTotals& totals);
  // For a format that shows each user's entries: the stream the user's
  // measurement feeds, which writes the part up to the end of the entries
  // to user->out as it goes, user then the rest. nullptr for the others.
  EntryStream (*entries)(UserStart* user) = nullptr;
};
