// The monitoring-plugin status line:
//   FENDRAKO OK|WARNING|CRITICAL|UNKNOWN - summary | perfdata
// and its exit status: 2 CRITICAL when some user is at or over the maximum
// size (-S, when above 0), else 3 UNKNOWN when a directory could not be
// listed or the tail shows the usage box, else 1 WARNING when a box is due,
// else 0 OK. The perfdata are bytes: used=B;warn;crit;0; with the warning
// and maximum sizes as ranges that alert exactly where the state turns (for
// --each-user the largest measured user's, and the totals beside); no used
// value when nobody was measured. Neither the summary nor a message holds a
// ";", which the monitor would turn into ":".
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/each_user.h"
#include "check/summary.h"
#include "text/number_text.h"

constexpr int kPluginOk = 0;
constexpr int kPluginWarning = 1;
constexpr int kPluginCritical = 2;
constexpr int kPluginUnknown = 3;

// What the line says, gathered user by user.
struct PluginTally {
  bool eachUser = false;  // a count of users rather than the one login
  std::uint32_t users = 0;
  std::uint32_t boxesDue = 0;
  std::uint32_t atMaximum = 0;
  std::uint32_t unlisted = 0;  // not listed, or the usage box
  ByteCount bytes;             // for --each-user every directory once
  bool anyLargest = false;     // some user was measured
  UserSummary largest;         // the login, or the measured user with the most bytes
};
// Adds user to tally.
void TallyUser(PluginTally* tally, const UserSummary& user);
int PluginStatus(std::uint32_t atMaximum, std::uint32_t notMeasured, std::uint32_t boxesDue);
int PluginStatus(const PluginTally& tally);
// Writes the line for tally; its exit status.
int WritePluginLine(std::FILE* out, const PluginTally& tally);
// The line for what stopped the check before any user: UNKNOWN, exit 3.
int WritePluginUnknown(std::FILE* out, const Text& why);
// For --each-user: the line at the end, from one summary per user.
EachUserWriter PluginEachUserWriter();
// name made safe for the line: EscapedText, "|" (which starts the perfdata)
// escaped as \x7C and ";" as \x3B.
Text PluginText(const Text& name);
