// The reports as one JSON document: strict, UTF-8, nothing summarised.
#pragma once

#include <cstdio>

#include "check/explain/explain.h"
#include "check/explain/summary.h"
#include "check/reports/report.h"

class JsonWriter final : public ReportWriter {
 public:
  // One login's object, written while the login is measured: the members
  // up to the entries once the listing is tried, then each entry as it is
  // met; WriteLogin writes the rest, or all of it when the listing was never
  // tried. "measuredAs" comes first: the account whose identity measured,
  // null when nothing was; then "reason": why nothing was measured, or why
  // as another account than the one named, else null.
  bool ShowsLoginEntries() const override { return true; }
  void LoginListingTried(LoginReport* login, const Explanation& explanation) const override;
  void LoginEntry(LoginReport* login, const ExplainedEntry& entry,
                  std::uint32_t index) const override;
  void WriteLogin(const LoginReport& login, const Explanation& explanation,
                  const UserSummary& summary) const override;
  // {"directory", "listed", "listingError", "caller", "asEachUser", "users":
  // [...], "boxes", "notListed", "bytes"}; each user is the login's object
  // with "user" and "link" in front, written while the user is measured.
  void BeginEachUser(std::FILE* out, const EachUserHead& head) const override;
  bool ShowsUserEntries() const override { return true; }
  void UserListingTried(const UserStart& user, const Explanation& explanation) const override;
  void UserEntry(const UserStart& user, const ExplainedEntry& entry,
                 std::uint32_t index) const override;
  void WriteUser(std::FILE* out, const EachUserHead& head, const UserResult& user) const override;
  void EndEachUser(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
                   const RunTotals& totals) const override;
};
extern const JsonWriter kJsonWriter;
