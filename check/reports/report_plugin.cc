#include "check/reports/report_plugin.h"

#include <cmath>

#include "check/base/exit_status.h"
#include "check/base/order.h"
#include "check/reports/output.h"
#include "check/reports/report_tsv.h"
#include "check/reports/visible.h"
#include "text/mask.h"
#include "text/number_text.h"

namespace {

constexpr double kMebibyte = 1048576.0;

const char* const kStateNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// The perfdata range that alerts once the used bytes reach a size in MiB,
// as the state turns at used >= size. With B the size in bytes rounded up
// (the used bytes reach it exactly when they reach the size): B - 1 when
// B > 0, since a bare number alerts above it; else @B:, which alerts at B
// and above, so for every count of bytes. Empty when B is no finite number
// below 2^63 in magnitude.
Text ThresholdRange(double mebibytes) {
  const double bytes = std::ceil(mebibytes * kMebibyte);
  if (!(std::fabs(bytes) < 9.2e18)) return Text();
  const std::uint64_t magnitude = static_cast<std::uint64_t>(std::fabs(bytes));
  if (bytes > 0) return IntegerText(magnitude - 1);
  return Concat(Concat(bytes < 0 ? "@-" : "@", IntegerText(magnitude)), ":");
}

bool MoreBytes(const ByteCount& a, const ByteCount& b) {
  return a.high != b.high ? a.high > b.high : a.low > b.low;
}

void PutPerfdata(std::FILE* out, const char* label, const ByteCount& bytes,
                 const UserSummary* sizes) {
  WriteText(out, " ");
  WriteText(out, label);
  WriteText(out, "=");
  WriteText(out, ByteCountText(bytes));
  WriteText(out, "B;");
  if (sizes != nullptr) WriteText(out, ThresholdRange(sizes->warningSize));
  WriteText(out, ";");
  if (sizes != nullptr && sizes->maximumSize > 0)
    WriteText(out, ThresholdRange(sizes->maximumSize));
  WriteText(out, ";0;");
}

void PutCount(std::FILE* out, const char* label, std::uint32_t count) {
  WriteText(out, " ");
  WriteText(out, label);
  WriteText(out, "=");
  WriteInteger(out, count);
  WriteText(out, ";;;0;");
}

// MiB as the box rounds them: "16.0".
Text BoxMebibytes(double usedSize) { return TrimLeftAny(FormatWithMask("###.#", usedSize), " "); }

void PutLogin(std::FILE* out, const UserSummary& login) {
  WriteText(out, PluginText(login.user.Length() > 0 ? login.user : "(no login name)"));
  const Text error = SummaryError(login);
  if (error.Length() > 0) {
    WriteText(out, ": ");
    WriteText(out, PluginText(error));  // a reason may quote a name
    return;
  }
  WriteText(out, ": ");
  WriteText(out, BoxMebibytes(login.usedSize));
  WriteText(out, " MiB used, warning at ");
  WriteNumber(out, login.warningSize);
  WriteText(out, ", maximum ");
  WriteNumber(out, login.maximumSize);
  if (AtMaximumSize(login)) {
    WriteText(out, ": at the maximum");
  } else if (login.boxDue) {
    WriteText(out, ": box due");
  }
}

// What the line says.
struct PluginTally {
  bool eachUser;  // a count of users rather than the one login
  const RunTotals& totals;
  // The login, measured or not; for --each-user the measured user with the
  // most bytes, none when nobody was measured.
  const UserSummary* largest;
};

// Not listed, or the usage box.
std::uint32_t NotMeasured(const RunTotals& totals) { return totals.notListed + totals.usageShown; }

void PutUsers(std::FILE* out, const PluginTally& tally) {
  const RunTotals& totals = tally.totals;
  WriteInteger(out, totals.users);
  WriteText(out, totals.users == 1 ? " user, " : " users, ");
  WriteInteger(out, totals.boxesDue);
  WriteText(out, totals.boxesDue == 1 ? " box due, " : " boxes due, ");
  WriteInteger(out, totals.atMaximum);
  WriteText(out, " at the maximum, ");
  WriteInteger(out, NotMeasured(totals));
  WriteText(out, totals.overtime ? " not measured (the run timed out)" : " not measured");
  if (tally.largest != nullptr) {
    WriteText(out, ", largest ");
    WriteText(out, PluginText(tally.largest->user));
    WriteText(out, " ");
    WriteText(out, BoxMebibytes(tally.largest->usedSize));
    WriteText(out, " MiB");
  }
}

void WritePluginLine(std::FILE* out, const PluginTally& tally) {
  const RunTotals& totals = tally.totals;
  WriteText(out, "FENDRAKO ");
  WriteText(out, kStateNames[PluginStatus(totals)]);
  WriteText(out, " - ");
  if (tally.eachUser) {
    PutUsers(out, tally);
  } else {
    PutLogin(out, *tally.largest);
  }
  // No perfdata at all for a login that was not measured.
  const bool measured = tally.largest != nullptr && tally.largest->listed;
  if (measured || tally.eachUser) WriteText(out, " |");
  if (measured) PutPerfdata(out, "used", tally.largest->bytes, tally.largest);
  if (tally.eachUser) {
    PutPerfdata(out, "total", totals.bytes, nullptr);
    PutCount(out, "users", totals.users);
    PutCount(out, "boxes", totals.boxesDue);
    PutCount(out, "at_maximum", totals.atMaximum);
    PutCount(out, "unmeasured", NotMeasured(totals));
  }
  WriteText(out, "\n");
}

// What the long output says of a user, in the order it lists them.
enum class Concern : std::uint8_t { kAtMaximum, kNotMeasured, kDue, kNone };

Concern ConcernOf(const UserSummary& user) {
  if (AtMaximumSize(user)) return Concern::kAtMaximum;
  if (user.usageDue || !user.listed) return Concern::kNotMeasured;
  return user.boxDue ? Concern::kDue : Concern::kNone;
}

// The long output's order: by concern, then by bytes, largest first, then
// by name.
bool ListedBefore(const UserSummary& a, const UserSummary& b) {
  const Concern x = ConcernOf(a);
  const Concern y = ConcernOf(b);
  if (x != y) return x < y;
  if (MoreBytes(a.bytes, b.bytes)) return true;
  if (MoreBytes(b.bytes, a.bytes)) return false;
  return CompareNames(a.user, b.user) < 0;
}

// So that a spool of 100,000 users still gives a small answer.
constexpr std::uint32_t kLongOutputLines = 50;

// After the status line, one line per user at the maximum, not measured or
// due, the first kLongOutputLines of them in ListedBefore's order, then how
// many more there are. The users are kept in order as they come, in a
// fixed array, so that no allocation grows with the spool.
void WriteLongOutput(std::FILE* out, const List<UserSummary>& users) {
  const UserSummary* shown[kLongOutputLines];
  std::uint32_t count = 0;
  std::uint32_t concerned = 0;
  for (const UserSummary& user : users) {
    if (ConcernOf(user) == Concern::kNone) continue;
    ++concerned;
    std::uint32_t at = count;
    while (at > 0 && ListedBefore(user, *shown[at - 1])) --at;
    if (at == kLongOutputLines) continue;
    if (count < kLongOutputLines) ++count;
    for (std::uint32_t i = count - 1; i > at; --i) shown[i] = shown[i - 1];
    shown[at] = &user;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    PutLogin(out, *shown[i]);
    WriteText(out, "\n");
  }
  if (concerned > count) {
    WriteText(out, "and ");
    WriteInteger(out, concerned - count);
    WriteText(out, " more\n");
  }
}

}  // namespace

const PluginWriter kPluginWriter{};

// A spool without users gets its UNKNOWN line from the run, as one that
// cannot be listed.
void PluginWriter::EndEachUser(std::FILE* out, const EachUserHead& head,
                               const List<UserSummary>& users, const RunTotals& totals) const {
  if (!head.listed || users.Count() == 0) return;
  const UserSummary* largest = nullptr;
  for (const UserSummary& user : users) {
    if (user.listed && (largest == nullptr || MoreBytes(user.bytes, largest->bytes))) {
      largest = &user;
    }
  }
  WritePluginLine(out, PluginTally{true, totals, largest});
  WriteLongOutput(out, users);
}

Text PluginText(const Text& name) {
  return ReplaceAll(ReplaceAll(EscapedText(name), "|", "\\x7C"), ";", "\\x3B");
}

int PluginStatus(const RunTotals& totals) {
  if (totals.overtime) return kPluginUnknown;
  if (totals.atMaximum > 0) return kPluginCritical;
  if (totals.users == 0 || totals.identitiesRefused || NotMeasured(totals) > 0) {
    return kPluginUnknown;
  }
  return totals.boxesDue > 0 ? kPluginWarning : kPluginOk;
}

void PluginWriter::WriteLogin(const LoginReport& login, const Explanation&,
                              const UserSummary& summary) const {
  RunTotals totals;
  CountUser(&totals, summary);
  totals.bytes = summary.bytes;
  WritePluginLine(login.out, PluginTally{false, totals, &summary});
}

int PluginWriter::WriteStop(std::FILE* out, const Stop& stop) const {
  if (out == nullptr) {
    Complain(Concat(stop.about, stop.why));
    return kPluginUnknown;
  }
  WriteText(out, "FENDRAKO UNKNOWN - ");
  WriteText(out, PluginText(stop.why));
  WriteText(out, "\n");
  return kPluginUnknown;
}

int PluginWriter::Status(const RunTotals& totals) const { return PluginStatus(totals); }
