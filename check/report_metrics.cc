/*
 * Writes a fixed table of gauges for an array of user summaries. WriteMetrics does the work for
 * both forms: a single login is passed as an array of one, while a run over many users passes its
 * whole list from End, the earlier callbacks doing nothing. Each value is made by the function in
 * its table row, and the names pass through PutLabelValue.
 */
#include "check/report_metrics.h"

#include <cmath>

#include "check/output.h"
#include "check/visible.h"
#include "text/number_text.h"

namespace {

// The summaries hold the sizes in MiB: a warning size of 20.5 is written as 21495808.
constexpr double kMebibyte = 1048576.0;

struct Metric {
  const char* name;
  const char* help;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  Text (*value)(const UserSummary& user);
};

const Metric kMetrics[] = {
    {"fendrako_used_bytes", "Bytes counted in the mail directory.",
     [](const UserSummary& u) { return ByteCountText(u.bytes); }},
    {"fendrako_warning_bytes", "The warning size (-W) in bytes.",
     [](const UserSummary& u) { return MetricNumber(u.warningSize * kMebibyte); }},
    {"fendrako_maximum_bytes", "The maximum size (-S) in bytes.",
     [](const UserSummary& u) { return MetricNumber(u.maximumSize * kMebibyte); }},
    {"fendrako_files", "Files counted in the mail directory.",
     [](const UserSummary& u) { return IntegerText(u.files); }},
    {"fendrako_box_due", "1 when fendrako shows the user a box.",
     [](const UserSummary& u) { return Text(u.boxDue ? "1" : "0"); }},
    {"fendrako_listed", "1 when the mail directory could be listed.",
     [](const UserSummary& u) { return Text(u.listed ? "1" : "0"); }},
};

// A label value: backslash, double quote and line feed escaped. EscapedText
// leaves no line feed.
void PutLabelValue(std::FILE* out, const Text& name) {
  // Escaping runs on the result of EscapedText, so a backslash standing in that result is doubled
  // as well.
  const Text shown = EscapedText(name);
  std::uint32_t from = 0;
  for (std::uint32_t i = 0; i < shown.Length(); ++i) {
    const unsigned char byte = shown.Bytes()[i];
    if (byte != '\\' && byte != '"') continue;
    // Copies the run since the last escaped byte. Substring counts from 1, hence from + 1. For a"b
    // the loop writes a and then \" at i = 1, and the call after the loop writes b.
    WriteText(out, Substring(shown, static_cast<std::int32_t>(from + 1),
                             static_cast<std::int32_t>(i - from)));
    WriteText(out, byte == '\\' ? "\\\\" : "\\\"");
    from = i + 1;
  }
  WriteText(out, Substring(shown, static_cast<std::int32_t>(from + 1), -1));
}

void Nothing(std::FILE*, const EachUserHead&) {}
void NoChunk(std::FILE*, const UserResult&) {}
void End(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
         const EachUserTotals&) {
  // An unlisted directory gives no output at all, not even the HELP lines.
  if (head.listed) WriteMetrics(out, users.begin(), users.Count());
}

}  // namespace

Text MetricNumber(double value) {
  // NumberText spells these "nan", "inf" and "-inf", so they are caught before it.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
  return NumberText(value);
}

void WriteMetrics(std::FILE* out, const UserSummary* users, std::uint32_t count) {
  for (const Metric& metric : kMetrics) {
    WriteText(out, "# HELP ");
    WriteText(out, metric.name);
    WriteText(out, " ");
    WriteText(out, metric.help);
    WriteText(out, "\n# TYPE ");
    WriteText(out, metric.name);
    WriteText(out, " gauge\n");
    // With a count of 0 the HELP and TYPE lines still stand, without samples.
    for (const UserSummary* user = users; user < users + count; ++user) {
      WriteText(out, metric.name);
      WriteText(out, "{user=\"");
      PutLabelValue(out, user->user);
      WriteText(out, "\"} ");
      WriteText(out, metric.value(*user));
      WriteText(out, "\n");
    }
  }
}

void WriteMetricsReport(std::FILE* out, const LoginReport& login) {
  WriteMetrics(out, &login.summary, 1);
}

EachUserWriter MetricsEachUserWriter() { return EachUserWriter{Nothing, NoChunk, End}; }
