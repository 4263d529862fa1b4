// The formats of --format, one row each: option parsing reads their names,
// the run writes with their writers and exits with their status. A new
// format is its report file, whose writer is a ReportWriter, and a row.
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
  bool forPeople = false;
  std::uint32_t timeout = 0;  // --timeout where none is given, in seconds; 0 for none
  const ReportWriter& writer;
};

// Every format; the first, text, is the default.
extern const ReportFormat kFormats[];
extern const std::uint32_t kFormatCount;

// The format named name; nullptr when there is none.
const ReportFormat* FormatNamed(const Text& name);
// The names in the table's order, for a message: "text, json, ... or nagios".
Text FormatNames();
