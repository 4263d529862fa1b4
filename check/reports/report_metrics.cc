#include "check/reports/report_metrics.h"

#include <cmath>

#include "check/reports/output.h"
#include "check/reports/visible.h"
#include "text/number_text.h"

namespace {

constexpr double kMebibyte = 1048576.0;

// Which samples a metric has.
enum class Samples : std::uint8_t {
  kEveryUser,
  kMeasuredUsers,  // none for a user that was not measured
  // The command tail's, the same for every user of a spool: with
  // --each-user one sample for the spool, else one for the login.
  kTail,
};

struct Metric {
  const char* name;
  const char* help;
  Text (*value)(const UserSummary& user);
  Samples samples;
};

const Metric kUserMetrics[] = {
    {"fendrako_used_bytes", "Bytes counted in the mail directory.",
     [](const UserSummary& u) { return ByteCountText(u.bytes); }, Samples::kMeasuredUsers},
    {"fendrako_warning_bytes", "The warning size (-W) in bytes.",
     [](const UserSummary& u) { return MetricNumber(u.warningSize * kMebibyte); }, Samples::kTail},
    {"fendrako_maximum_bytes", "The maximum size (-S) in bytes.",
     [](const UserSummary& u) { return MetricNumber(u.maximumSize * kMebibyte); }, Samples::kTail},
    {"fendrako_files", "Files counted in the mail directory.",
     [](const UserSummary& u) { return IntegerText(u.files); }, Samples::kMeasuredUsers},
    {"fendrako_box_due", "1 when fendrako shows the user a box.",
     [](const UserSummary& u) { return Text(u.boxDue ? "1" : "0"); }, Samples::kMeasuredUsers},
    {"fendrako_listed", "1 when the mail directory could be listed and was measured.",
     [](const UserSummary& u) { return Text(u.listed ? "1" : "0"); }, Samples::kEveryUser},
};

// What --each-user adds once per spool.
struct RunFigures {
  ByteCount bytes;
  std::uint32_t measured;
  std::uint32_t notMeasured;
  double seconds;
};

struct RunMetric {
  const char* name;
  const char* help;
  Text (*value)(const RunFigures& run);
};

const RunMetric kRunMetrics[] = {
    {"fendrako_spool_used_bytes",
     "Bytes counted in all users' mail directories, each directory on disk once.",
     [](const RunFigures& r) { return ByteCountText(r.bytes); }},
    {"fendrako_check_users_measured", "Users whose mail directory was measured.",
     [](const RunFigures& r) { return IntegerText(r.measured); }},
    {"fendrako_check_users_not_measured", "Users whose mail directory was not measured.",
     [](const RunFigures& r) { return IntegerText(r.notMeasured); }},
    {"fendrako_check_duration_seconds", "How long the check took to list and measure.",
     // To the microsecond: the clock's last digits are noise.
     [](const RunFigures& r) { return MetricNumber(std::round(r.seconds * 1e6) / 1e6); }},
};

// A label value: backslash, double quote and line feed escaped in shown,
// which holds no line feed.
void PutLabelValue(std::FILE* out, const Text& shown) {
  std::uint32_t from = 0;
  for (std::uint32_t i = 0; i < shown.Length(); ++i) {
    const unsigned char byte = shown.Bytes()[i];
    if (byte != '\\' && byte != '"') continue;
    WriteText(out, Substring(shown, static_cast<std::int32_t>(from + 1),
                             static_cast<std::int32_t>(i - from)));
    WriteText(out, byte == '\\' ? "\\\\" : "\\\"");
    from = i + 1;
  }
  WriteText(out, Substring(shown, static_cast<std::int32_t>(from + 1), -1));
}

void PutHead(std::FILE* out, const char* name, const char* help) {
  WriteText(out, "# HELP ");
  WriteText(out, name);
  WriteText(out, " ");
  WriteText(out, help);
  WriteText(out, "\n# TYPE ");
  WriteText(out, name);
  WriteText(out, " gauge\n");
}

// name{spool="...",user="..."} value, either label left out when null.
void PutSample(std::FILE* out, const char* name, const Text* spool, const Text* user,
               const Text& value) {
  WriteText(out, name);
  const char* separator = "{";
  if (spool != nullptr) {
    WriteText(out, "{spool=\"");
    // The administrator's own path, with its backslashes as typed.
    PutLabelValue(out, TerminalText(*spool));
    WriteText(out, "\"");
    separator = ",";
  }
  if (user != nullptr) {
    WriteText(out, separator);
    WriteText(out, "user=\"");
    PutLabelValue(out, EscapedText(*user));
    WriteText(out, "\"");
  }
  WriteText(out, "} ");
  WriteText(out, value);
  WriteText(out, "\n");
}

// The user metrics; with a spool, those of the tail once for the spool, from
// its first user (none for a spool without users).
void PutUsers(std::FILE* out, const UserSummary* users, std::uint32_t count, const Text* spool) {
  for (const Metric& metric : kUserMetrics) {
    PutHead(out, metric.name, metric.help);
    if (spool != nullptr && metric.samples == Samples::kTail) {
      if (count > 0) PutSample(out, metric.name, spool, nullptr, metric.value(users[0]));
      continue;
    }
    for (const UserSummary* user = users; user < users + count; ++user) {
      if (metric.samples == Samples::kMeasuredUsers && !user->listed) continue;
      PutSample(out, metric.name, spool, &user->user, metric.value(*user));
    }
  }
}

}  // namespace

const MetricsWriter kMetricsWriter{};

void MetricsWriter::EndEachUser(std::FILE* out, const EachUserHead& head,
                                const List<UserSummary>& users, const RunTotals& totals) const {
  if (!head.listed) return;
  RunFigures run{totals.bytes, 0, 0, totals.seconds};
  for (const UserSummary& user : users) ++(user.listed ? run.measured : run.notMeasured);
  PutUsers(out, users.begin(), users.Count(), &head.directory);
  for (const RunMetric& metric : kRunMetrics) {
    PutHead(out, metric.name, metric.help);
    PutSample(out, metric.name, &head.directory, nullptr, metric.value(run));
  }
}

Text MetricNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
  return NumberText(value);
}

void WriteMetrics(std::FILE* out, const UserSummary* users, std::uint32_t count) {
  PutUsers(out, users, count, nullptr);
}

void MetricsWriter::WriteLogin(const LoginReport& login, const Explanation&,
                               const UserSummary& summary) const {
  WriteMetrics(login.out, &summary, 1);
}
