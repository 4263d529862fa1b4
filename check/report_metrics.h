// The text exposition format that node_exporter's textfile collector reads:
// for each metric a HELP and a TYPE line, then one gauge sample per user,
// labelled user="..." (EscapedText of the name, so the label is valid UTF-8
// and two names never share a label).
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/each_user.h"
#include "check/list.h"
#include "check/report.h"
#include "check/summary.h"

// The metrics of count users.
void WriteMetrics(std::FILE* out, const UserSummary* users, std::uint32_t count);
// The metrics of the login alone.
void WriteMetricsReport(std::FILE* out, const LoginReport& login);
// For --each-user: the samples of a metric must stand together, so all of
// them are written at the end, from one summary per user.
EachUserWriter MetricsEachUserWriter();
// A sample value as the format spells it: 16777216, 0.5, 1e+20, +Inf, NaN.
Text MetricNumber(double value);
