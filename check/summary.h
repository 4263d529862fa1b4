// One user's outcome in one record: what the table, the TSV rows, the metrics
// and the plugin status show of the login or of each user.
#pragma once

#include <cstdint>

#include "check/explain.h"
#include "platform/win32.h"
#include "text/number_text.h"
#include "text/text.h"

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
};

// At or over a maximum size (-S) above 0: what a monitor calls critical.
bool AtMaximumSize(const UserSummary& user);

// What the reports and the exit status count over the users of --each-user,
// or of the one login.
struct EachUserTotals {
  std::uint32_t users = 0;
  std::uint32_t boxesDue = 0;
  std::uint32_t notListed = 0;   // users whose mail directory could not be listed
  std::uint32_t usageShown = 0;  // users for whom the tail shows the usage box: nothing measured
  std::uint32_t atMaximum = 0;   // users at or over the maximum size (AtMaximumSize)
  ByteCount bytes;               // every directory on disk counted once, exact
  double seconds = 0.0;          // the listing and every measurement took
};
// Counts user in every total but the bytes.
void CountUser(EachUserTotals* totals, const UserSummary& user);

// The record of explanation for user.
UserSummary SummarizeUser(const Text& user, const Explanation& explanation);

// The summary as bytes for another process of the same program, and back;
// false for bytes that are no summary.
Text SummaryBytes(const UserSummary& summary);
bool ReadSummaryBytes(const unsigned char* bytes, std::uint32_t length, UserSummary* summary);
