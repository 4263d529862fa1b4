// The text exposition format that node_exporter's textfile collector reads:
// for each metric a HELP and a TYPE line, then one gauge sample per user,
// labelled user="..." (EscapedText of the name, so the label is valid UTF-8
// and two names never share a label).
#pragma once

#include <cstdio>

#include "check/list.h"
#include "check/summary.h"
#include "check/summary_writer.h"

// The samples of a metric must stand together, so the writer keeps one
// summary per user until the end.
struct MetricsState {
  List<UserSummary> users;
};
void WriteMetrics(std::FILE* out, const List<UserSummary>& users);
SummaryWriter MetricsWriter(MetricsState* state);
// A sample value as the format spells it: 16777216, 0.5, 1e+20, +Inf, NaN.
Text MetricNumber(double value);
