// Tab-separated rows for scripts: a header, then one row per user with the
// same eight columns: user, files, bytes (exact), used (MiB of 1,048,576
// bytes, unrounded), warning and maximum (MiB), box (yes/no), error (empty,
// or why nothing was measured). The texts are FieldText, so no field holds
// a raw tab, line break or double quote, and none ever needs quoting.
#pragma once

#include <cstdio>

#include "check/explain/summary.h"
#include "check/reports/report.h"

void WriteTsvHeader(std::FILE* out);
void WriteTsvRow(std::FILE* out, const UserSummary& user);

class TsvWriter final : public ReportWriter {
 public:
  // The header and the login's row.
  void WriteLogin(const LoginReport& login, const Explanation& explanation,
                  const UserSummary& summary) const override;
  // The rows for --each-user: the header first, each user's row as it is
  // measured.
  void BeginEachUser(std::FILE* out, const EachUserHead& head) const override;
  void WriteUser(std::FILE* out, const EachUserHead& head, const UserResult& user) const override;
};
extern const TsvWriter kTsvWriter;

// The error column of user: empty when the directory was measured.
Text SummaryError(const UserSummary& user);
