#include "check/reports/formats.h"

#include "check/base/exit_status.h"
#include "check/reports/output.h"
#include "check/reports/report_json.h"
#include "check/reports/report_mbox.h"
#include "check/reports/report_metrics.h"
#include "check/reports/report_plugin.h"
#include "check/reports/report_text.h"
#include "check/reports/report_tsv.h"

namespace {

// For the formats read by people and scripts: one line on standard error.
int StopOnStandardError(std::FILE*, const Stop& stop) {
  Complain(Concat(stop.about, stop.why));
  return stop.status;
}

int CheckStatus(const RunTotals& totals) {
  if (totals.notListed > 0 || totals.identitiesRefused) return kNotListed;
  return totals.boxesDue > 0 ? kBoxDue : kNoBoxDue;
}

}  // namespace

const ReportFormat kFormats[] = {
    {"text", true, 0, TextReportStream, FinishReport, TextEachUserWriter, StopOnStandardError,
     CheckStatus},
    {"json", false, 0, JsonReportStream, FinishJsonReport, JsonEachUserWriter, StopOnStandardError,
     CheckStatus},
    {"tsv", false, 0, nullptr, WriteTsvReport, TsvEachUserWriter, StopOnStandardError, CheckStatus},
    {"prometheus", false, 0, nullptr, WriteMetricsReport, MetricsEachUserWriter,
     StopOnStandardError, CheckStatus},
    {"nagios", false, kPluginTimeout, nullptr, WritePluginReport, PluginEachUserWriter,
     WritePluginStop, PluginStatus},
    {"mbox", false, 0, MboxLoginEntries, WriteMboxLogin, MboxEachUserWriter, StopOnStandardError,
     CheckStatus},
};
const std::uint32_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

const ReportFormat* FormatNamed(const Text& name) {
  for (const ReportFormat& format : kFormats) {
    if (TextEquals(name, format.name)) return &format;
  }
  return nullptr;
}

Text FormatNames() {
  Text names = kFormats[0].name;
  for (std::uint32_t i = 1; i < kFormatCount; ++i) {
    names = Concat(Concat(names, i + 1 < kFormatCount ? ", " : " or "), kFormats[i].name);
  }
  return names;
}
