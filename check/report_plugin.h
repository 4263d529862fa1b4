// The monitoring-plugin status line:
//   FENDRAKO OK|WARNING|CRITICAL|UNKNOWN - summary | perfdata
// and its exit status. The perfdata are bytes: used=B;warn;crit;0 with the
// warning and maximum sizes as thresholds (for --each-user the largest
// user's, and the totals beside).
#pragma once

#include <cstdio>

#include "check/each_user.h"
#include "check/report.h"
#include "check/summary.h"
#include "text/text.h"

constexpr int kPluginOk = 0;
constexpr int kPluginWarning = 1;
constexpr int kPluginCritical = 2;
constexpr int kPluginUnknown = 3;

// The state of the line and the exit status: 2 CRITICAL when some user is at
// or over the maximum size (-S, when above 0), else 3 UNKNOWN when a
// directory could not be listed or the tail shows the usage box, else
// 1 WARNING when a box is due, else 0 OK.
int PluginStatus(const EachUserTotals& totals);
// The line of the login.
void WritePluginReport(std::FILE* out, const LoginReport& login);
// For --each-user: the line at the end, from one summary per user.
EachUserWriter PluginEachUserWriter();
// The line for what stopped the check before its report: UNKNOWN, exit 3.
int WritePluginStop(std::FILE* out, const Stop& stop);
// name made safe for the line: EscapedText, and "|" (which starts the
// perfdata) escaped as \x7C.
Text PluginText(const Text& name);
