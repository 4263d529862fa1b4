// The reports for a reader: one login in full, or one line per user.
#pragma once

#include <cstdio>

#include "check/explain/explain.h"
#include "check/explain/summary.h"
#include "check/reports/report.h"

class TextWriter final : public ReportWriter {
 public:
  // The report of one login, written while the login is measured: the tail,
  // the fields, the inputs, whose identity measured, the path and the
  // listing once it is tried, then the entries as they are met (after the
  // first 50 only counted, unless allEntries); WriteLogin writes a line for
  // the entries not shown, the totals, the decision, the box and the hints
  // that apply (and what comes before them when the listing was never
  // tried).
  bool ShowsLoginEntries() const override { return true; }
  void LoginListingTried(LoginReport* login, const Explanation& explanation) const override;
  void LoginEntry(LoginReport* login, const ExplainedEntry& entry,
                  std::uint32_t index) const override;
  void WriteLogin(const LoginReport& login, const Explanation& explanation,
                  const UserSummary& summary) const override;
  // At the end, one line per user, largest first, then the totals and whose
  // identity measured.
  void EndEachUser(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
                   const RunTotals& totals) const override;
};
extern const TextWriter kTextWriter;
