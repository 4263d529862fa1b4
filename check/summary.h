// One user's outcome in one record: what the table, the TSV rows, the metrics
// and the plugin status show of the login or of each user.
#pragma once

#include <cstdint>

#include "check/explain.h"
#include "platform/win32.h"
#include "text/number_text.h"
#include "text/text.h"

// A time limit that stopped a user's measurement: the user is not measured.
enum class TimeLimit : std::uint8_t {
  kNone,
  kUser,  // --user-timeout, the user's own
  kRun,   // --timeout, the whole run's
};

struct UserSummary {
  Text user;              // the login name the decision used (may be empty)
  bool usageDue = false;  // the tail holds no "-": the usage box, nothing measured
  bool listed = false;    // the mail directory could be listed
  win::Dword listingRefusal = 0;
  std::uint32_t files = 0;  // files counted
  ByteCount bytes;          // exact
  double usedSize = 0.0;    // MiB, unrounded
  double warningSize = 0.0;
  double maximumSize = 0.0;
  bool boxDue = false;
  bool link = false;       // --each-user: the user's directory is a link
  Text measuredAs;         // the account whose identity measured; empty when none could be taken
  Text measuredDirectory;  // the directory listed, the same for users that share one
  TimeLimit timedOut = TimeLimit::kNone;
  std::uint32_t timeLimit = 0;  // seconds, of the limit that stopped it
};

// At or over a maximum size (-S) above 0: what a monitor calls critical.
bool AtMaximumSize(const UserSummary& user);

// Why the check measured nothing for user: "timed out after 120 s", "the
// account's identity could not be taken"; empty when it measured, or when
// the tail shows the usage box.
Text NotMeasuredReason(const UserSummary& user);

// The record of explanation for user.
UserSummary SummarizeUser(const Text& user, const Explanation& explanation);

// The summary as bytes for another process of the same program, and back;
// false for bytes that are no summary.
Text SummaryBytes(const UserSummary& summary);
bool ReadSummaryBytes(const unsigned char* bytes, std::uint32_t length, UserSummary* summary);
