// The formats of --format, one row each: option parsing reads their names,
// the run writes with their writers and exits with their status. A new
// format is its report file and a row.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/reports/report.h"
#include "text/text.h"

struct ReportFormat {
  const char* name;  // as --format takes it
  // Read by people, on a console: on Windows its lines end in CR LF as the
  // console's do. The others are read by programs: LF alone, as on Linux
  // (the exposition's parsers refuse CR).
  bool forPeople;
  std::uint32_t timeout;  // --timeout where none is given, in seconds; 0 for none
  // For a format that writes the login's entries as the measurement meets
  // them: the stream the measurement feeds, which writes the report up to
  // the end of the entries. nullptr for the others.
  EntryStream (*loginEntries)(LoginReport* login);
  // The login's report once it is measured: the rest after the stream, or
  // all of it.
  void (*writeLogin)(const LoginReport& login, const Explanation& explanation,
                     const UserSummary& summary);
  EachUserWriter (*eachUser)();
  // Writes stop to out, the report's stream, or where else the format's
  // reader looks for it; the exit status. Where out is nullptr the report
  // cannot be written, and every format says so on standard error.
  int (*writeStop)(std::FILE* out, const Stop& stop);
  // The exit status of a complete report, from the same totals its writers count.
  int (*status)(const RunTotals& totals);
};

// Every format; the first, text, is the default.
extern const ReportFormat kFormats[];
extern const std::uint32_t kFormatCount;

// The format named name; nullptr when there is none.
const ReportFormat* FormatNamed(const Text& name);
// The names in the table's order, for a message: "text, json, ... or nagios".
Text FormatNames();
