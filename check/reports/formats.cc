/*
 * Holds the table that ties each format name to its writer, with the lookup by name and the list
 * of names for messages. Both functions read the table itself, so a new row reaches them without
 * further change.
 */
#include "check/reports/formats.h"

#include "check/reports/report_json.h"
#include "check/reports/report_mbox.h"
#include "check/reports/report_metrics.h"
#include "check/reports/report_plugin.h"
#include "check/reports/report_text.h"
#include "check/reports/report_tsv.h"

// The rows name their fields: designated initializers, C++20's, which every
// compiler of the project takes in C++17 too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wc++20-extensions"
const ReportFormat kFormats[] = {
    {.name = "text", .forPeople = true, .writer = kTextWriter},
    {.name = "json", .writer = kJsonWriter},
    {.name = "tsv", .writer = kTsvWriter},
    {.name = "prometheus", .writer = kMetricsWriter},
    {.name = "nagios", .timeout = kPluginTimeout, .writer = kPluginWriter},
    {.name = "mbox", .writer = kMboxWriter},
};
#pragma GCC diagnostic pop
const std::uint32_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

// The result points into kFormats, so callers may compare it with a row's address. Case counts:
// "Text" finds nothing.
const ReportFormat* FormatNamed(const Text& name) {
  for (const ReportFormat& format : kFormats) {
    if (TextEquals(name, format.name)) return &format;
  }
  return nullptr;
}

Text FormatNames() {
  Text names = kFormats[0].name;
  for (std::uint32_t i = 1; i < kFormatCount; ++i) {
    // Only the last name gets " or ": with six rows, i = 5 ends the text as "nagios or mbox".
    names = Concat(Concat(names, i + 1 < kFormatCount ? ", " : " or "), kFormats[i].name);
  }
  return names;
}
