// One user's outcome in one record: what the table, the TSV rows, the metrics
// and the plugin status show of the login or of each user.
#pragma once

#include <cstdint>

#include "check/explain/explain.h"
#include "platform/win32.h"
#include "text/number_text.h"
#include "text/text.h"

// A time limit that stopped a user's measurement: the user is not measured.
enum class TimeLimit : std::uint8_t {
  kNone,
  kUser,  // --user-timeout, the user's own
  kRun,   // --timeout, the whole run's
};

// The record's fields, each named once: the record itself, its bytes for
// another process and their reading back are all made from this list, so a
// field added here is carried everywhere. FIELD(type, name), each value
// initialised to its type's zero.
#define USER_SUMMARY_FIELDS(FIELD)                                                   \
  /* the login name the decision used (may be empty) */                              \
  FIELD(Text, user)                                                                  \
  /* the tail holds no "-": the usage box, nothing measured */                       \
  FIELD(bool, usageDue)                                                              \
  /* the mail directory could be listed */                                           \
  FIELD(bool, listed)                                                                \
  FIELD(win::Dword, listingRefusal)                                                  \
  /* files counted */                                                                \
  FIELD(std::uint32_t, files)                                                        \
  /* exact */                                                                        \
  FIELD(ByteCount, bytes)                                                            \
  /* MiB, unrounded */                                                               \
  FIELD(double, usedSize)                                                            \
  FIELD(double, warningSize)                                                         \
  FIELD(double, maximumSize)                                                         \
  FIELD(bool, boxDue)                                                                \
  /* --each-user: the user's directory is a link */                                  \
  FIELD(bool, link)                                                                  \
  /* the account whose identity measured; empty when the user was not measured */    \
  FIELD(Text, measuredAs)                                                            \
  /* why the user was not measured (measuredAs empty), such as "identities cannot be \
     taken (no CAP_SETUID)", or why it was measured as another account than the one  \
     named like it, such as "owned by uid 1001, not by daemon"; empty otherwise */   \
  FIELD(Text, reason)                                                                \
  /* the directory listed, the same for users that share one */                      \
  FIELD(Text, measuredDirectory)                                                     \
  /* the limit that stopped the measurement (reason says after how long) */          \
  FIELD(TimeLimit, timedOut)                                                         \
  /* --each-user as root: the path did not reach the user's entry, so nobody         \
     measured (reason says so) */                                                    \
  FIELD(bool, entryNotReached)

struct UserSummary {
#define DECLARE_SUMMARY_FIELD(type, name) type name{};
  USER_SUMMARY_FIELDS(DECLARE_SUMMARY_FIELD)
#undef DECLARE_SUMMARY_FIELD
};

// At or over a maximum size (-S) above 0: what a monitor calls critical.
bool AtMaximumSize(const UserSummary& user);

// What the reports and the exit status count over the users of --each-user,
// or of the one login.
struct RunTotals {
  std::uint32_t users = 0;
  std::uint32_t boxesDue = 0;
  std::uint32_t notListed = 0;     // users whose mail directory could not be listed
  std::uint32_t usageShown = 0;    // users for whom the tail shows the usage box: nothing measured
  std::uint32_t atMaximum = 0;     // users at or over the maximum size (AtMaximumSize)
  ByteCount bytes;                 // every directory on disk counted once, exact
  double seconds = 0.0;            // the listing and every measurement took
  bool identitiesRefused = false;  // no user could be measured as itself (EachUserHead)
  bool overtime = false;           // the run's time limit stopped some user
};
// Counts user in every total but the bytes.
void CountUser(RunTotals* totals, const UserSummary& user);

// The record of explanation for user.
UserSummary SummarizeUser(const Text& user, const Explanation& explanation);

// The summary as bytes for another process of the same program, and back;
// false for bytes that are no summary.
Text SummaryBytes(const UserSummary& summary);
bool ReadSummaryBytes(const unsigned char* bytes, std::uint32_t length, UserSummary* summary);
