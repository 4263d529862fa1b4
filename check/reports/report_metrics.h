// The text exposition format that node_exporter's textfile collector reads:
// for each metric a HELP and a TYPE line, then its gauge samples, lines
// ending in LF, no timestamps. Each user's samples are labelled
// user="..." (EscapedText of the name, so the label is valid UTF-8 and two
// names never share a label) and, for --each-user, spool="..." (the
// directory as given, TerminalText, so a Windows path keeps its single
// backslashes), so that two spools holding the same names never collide in
// one collector. The warning and maximum sizes come from the command tail,
// which --each-user gives every user alike: there they are one sample per
// spool, labelled spool="..." alone.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/base/list.h"
#include "check/explain/summary.h"
#include "check/reports/report.h"

// The metrics of count users of one login's check: no spool label. A user
// that was not measured has fendrako_listed 0, its warning and maximum
// sizes, and no used, files or box samples.
void WriteMetrics(std::FILE* out, const UserSummary* users, std::uint32_t count);

class MetricsWriter final : public ReportWriter {
 public:
  // The metrics of the login alone.
  void WriteLogin(const LoginReport& login, const Explanation& explanation,
                  const UserSummary& summary) const override;
  // For --each-user: the samples of a metric must stand together, so all of
  // them are written at the end, from one summary per user (the sizes once
  // for the spool), and then the run's own: the spool's bytes with every
  // directory on disk once, the users measured and not measured, and how
  // long the run took.
  void EndEachUser(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
                   const RunTotals& totals) const override;
};
extern const MetricsWriter kMetricsWriter;

// A sample value as the format spells it: 16777216, 0.5, 1e+20, +Inf, NaN.
Text MetricNumber(double value);
