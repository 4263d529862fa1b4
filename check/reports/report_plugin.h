// The monitoring-plugin status line:
//   FENDRAKO OK|WARNING|CRITICAL|UNKNOWN - summary | perfdata
// and its exit status. The perfdata are bytes: used=B;warn;crit;0; with the
// warning and maximum sizes as ranges that alert exactly where the state
// turns (for --each-user the largest measured user's, and the totals
// beside); no used value when nobody was measured. For --each-user the
// plugin's long output follows: a line per user at the maximum, not
// measured (with the reason) or due, in that order, each kind by bytes,
// largest first, then by name; at most 50, then "and N more". Neither the
// summary, a message nor a line below holds a ";", which the monitor would
// turn into ":", or a "|", which would start perfdata.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/explain/summary.h"
#include "check/reports/report.h"
#include "text/text.h"

// The run's time limit, below the 60 s after which a monitoring core gives
// up on a plugin.
constexpr std::uint32_t kPluginTimeout = 50;

// The state of the line and the exit status: 3 UNKNOWN when the run's time
// limit (--timeout) stopped it, else 2 CRITICAL when some user is at or over
// the maximum size (-S, when above 0), else 3 UNKNOWN when there is no user,
// no identity could be taken, a directory could not be listed or the tail
// shows the usage box, else 1 WARNING when a box is due, else 0 OK.
int PluginStatus(const RunTotals& totals);

class PluginWriter final : public ReportWriter {
 public:
  // The line of the login.
  void WriteLogin(const LoginReport& login, const Explanation& explanation,
                  const UserSummary& summary) const override;
  // For --each-user: the line and the long output at the end, from one
  // summary per user; none without users, whose UNKNOWN line the run writes
  // as a stop.
  void EndEachUser(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
                   const RunTotals& totals) const override;
  // The line for what stopped the check before its report: UNKNOWN, exit 3;
  // on standard error where out is nullptr, the report's stream having
  // failed.
  int WriteStop(std::FILE* out, const Stop& stop) const override;
  // PluginStatus.
  int Status(const RunTotals& totals) const override;
};
extern const PluginWriter kPluginWriter;
// name made safe for the line: EscapedText, "|" (which starts the perfdata)
// escaped as \x7C and ";" as \x3B.
Text PluginText(const Text& name);
