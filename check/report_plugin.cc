#include "check/report_plugin.h"

#include <cmath>

#include "check/output.h"
#include "check/report_tsv.h"
#include "check/visible.h"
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

void PutUsers(std::FILE* out, const PluginTally& tally) {
  WriteInteger(out, tally.users);
  WriteText(out, tally.users == 1 ? " user, " : " users, ");
  WriteInteger(out, tally.boxesDue);
  WriteText(out, tally.boxesDue == 1 ? " box due, " : " boxes due, ");
  WriteInteger(out, tally.atMaximum);
  WriteText(out, " at the maximum, ");
  WriteInteger(out, tally.unlisted);
  WriteText(out, " not measured");
  if (tally.anyLargest) {
    WriteText(out, ", largest ");
    WriteText(out, PluginText(tally.largest.user));
    WriteText(out, " ");
    WriteText(out, BoxMebibytes(tally.largest.usedSize));
    WriteText(out, " MiB");
  }
}

void Nothing(std::FILE*, const EachUserHead&) {}
void NoChunk(std::FILE*, const UserResult&) {}
// A spool without users gets its UNKNOWN line from the run, as one that
// cannot be listed.
void End(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
         const EachUserTotals& totals) {
  if (!head.listed || users.Count() == 0) return;
  PluginTally tally;
  tally.eachUser = true;
  for (const UserSummary& user : users) TallyUser(&tally, user);
  tally.bytes = totals.bytes;
  WritePluginLine(out, tally);
}

}  // namespace

Text PluginText(const Text& name) {
  return ReplaceAll(ReplaceAll(EscapedText(name), "|", "\\x7C"), ";", "\\x3B");
}

void TallyUser(PluginTally* tally, const UserSummary& user) {
  ++tally->users;
  if (user.boxDue) ++tally->boxesDue;
  if (AtMaximumSize(user)) ++tally->atMaximum;
  if (!user.listed) ++tally->unlisted;
  tally->bytes = AddBytes(tally->bytes, user.bytes);
  // The first user stands in until one is measured: the login of a check
  // of one login is shown whether measured or not.
  if (tally->users == 1 ||
      (user.listed && (!tally->anyLargest || MoreBytes(user.bytes, tally->largest.bytes)))) {
    tally->largest = user;
  }
  if (user.listed) tally->anyLargest = true;
}

int PluginStatus(std::uint32_t atMaximum, std::uint32_t notMeasured, std::uint32_t boxesDue) {
  if (atMaximum > 0) return kPluginCritical;
  if (notMeasured > 0) return kPluginUnknown;
  return boxesDue > 0 ? kPluginWarning : kPluginOk;
}

int PluginStatus(const PluginTally& tally) {
  return PluginStatus(tally.atMaximum, tally.unlisted, tally.boxesDue);
}

int WritePluginLine(std::FILE* out, const PluginTally& tally) {
  const int status = PluginStatus(tally);
  WriteText(out, "FENDRAKO ");
  WriteText(out, kStateNames[status]);
  WriteText(out, " - ");
  if (tally.eachUser) {
    PutUsers(out, tally);
  } else {
    PutLogin(out, tally.largest);
  }
  // No perfdata at all for a login that was not measured.
  if (tally.anyLargest || tally.eachUser) WriteText(out, " |");
  if (tally.anyLargest) PutPerfdata(out, "used", tally.largest.bytes, &tally.largest);
  if (tally.eachUser) {
    PutPerfdata(out, "total", tally.bytes, nullptr);
    PutCount(out, "users", tally.users);
    PutCount(out, "boxes", tally.boxesDue);
    PutCount(out, "at_maximum", tally.atMaximum);
    PutCount(out, "unmeasured", tally.unlisted);
  }
  WriteText(out, "\n");
  return status;
}

int WritePluginUnknown(std::FILE* out, const Text& why) {
  WriteText(out, "FENDRAKO UNKNOWN - ");
  WriteText(out, PluginText(why));
  WriteText(out, "\n");
  return kPluginUnknown;
}

EachUserWriter PluginEachUserWriter() { return EachUserWriter{Nothing, NoChunk, End}; }
