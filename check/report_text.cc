#include "check/report_text.h"

#include <cstdlib>

#include "check/hints.h"
#include "check/output.h"
#include "text/mask.h"

namespace {

constexpr std::uint32_t kEntriesListed = 50;

// Lines of text, CR LF or LF ended, each indented.
void PutIndentedLines(std::FILE* out, const Text& text) {
  const unsigned char* bytes = text.Bytes();
  std::uint32_t start = 0;
  for (std::uint32_t i = 0; i <= text.Length(); ++i) {
    const bool end = i == text.Length();
    if (!end && bytes[i] != '\n') continue;
    std::uint32_t stop = i;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    if (!end || stop > start) {
      Put(out, "  ");
      Put(out, Substring(text, static_cast<std::int32_t>(start + 1),
                         static_cast<std::int32_t>(stop - start)));
      Put(out, "\n");
    }
    start = i + 1;
  }
}

void PutField(std::FILE* out, std::uint32_t number, const FieldEffect& effect) {
  Put(out, "  ");
  PutInteger(out, number);
  Put(out, " ");
  PutQuoted(out, effect.field);
  switch (effect.option) {
    case Option::kPath:
      Put(out, "  -P: path ");
      PutQuoted(out, effect.after.mailDirectoryPath);
      break;
    case Option::kWarningSize:
      Put(out, "  -W: warning size ");
      PutNumber(out, effect.after.warningSize);
      break;
    case Option::kMaximumSize:
      Put(out, "  -S: maximum size ");
      PutNumber(out, effect.after.maximumSize);
      break;
    case Option::kNone:
      Put(out, "  no option, skipped");
      break;
  }
  Put(out, "\n");
}

void PutEntry(std::FILE* out, const ExplainedEntry& entry) {
  const bool counted = ReasonOf(entry) == Reason::kCounted;
  Put(out, counted ? "  counted     " : "  not counted ");
  const Text size = IntegerText(static_cast<std::uint64_t>(entry.size));
  for (std::uint32_t n = size.Length(); n < 14; ++n) Put(out, " ");
  Put(out, size);
  Put(out, "  ");
  PutQuoted(out, entry.name);
  if (!counted) {
    Put(out, "  ");
    Put(out, ReasonText(entry));
  } else if (entry.writeRefusal != 0) {
    Put(out, "  (opened for reading only: ");
    Put(out, ErrorName(entry.writeRefusal));
    Put(out, " for writing)");
  }
  Put(out, "\n");
}

void PutEntries(std::FILE* out, const Explanation& e, bool allEntries) {
  const std::uint32_t shown =
      allEntries || e.entries.Count() <= kEntriesListed ? e.entries.Count() : kEntriesListed;
  for (std::uint32_t i = 0; i < shown; ++i) PutEntry(out, e.entries[i]);
  if (shown == e.entries.Count()) return;
  std::uint32_t counted = 0;
  double bytes = 0.0;
  for (std::uint32_t i = shown; i < e.entries.Count(); ++i) {
    if (ReasonOf(e.entries[i]) != Reason::kCounted) continue;
    ++counted;
    bytes += e.entries[i].size;
  }
  Put(out, "  ... ");
  PutInteger(out, e.entries.Count() - shown);
  Put(out, " more entries, ");
  PutInteger(out, counted);
  Put(out, " of them counted with ");
  PutNumber(out, bytes);
  Put(out, " bytes (--all lists them)\n");
}

void PutDecision(std::FILE* out, const Explanation& e) {
  Put(out, "Decision: warning size ");
  PutNumber(out, e.settings.warningSize);
  Put(out, e.boxDue ? " <= used size " : " > used size ");
  PutNumber(out, e.usedSize);
  Put(out, e.boxDue ? ": the box shows.\n" : ": no box.\n");
}

}  // namespace

void WriteReport(std::FILE* out, const Explanation& e, const InputSources& sources,
                 bool allEntries) {
  Put(out, "Command tail: ");
  PutQuoted(out, e.tail);
  Put(out, "\nFields, cut at every \"-\": ");
  PutInteger(out, static_cast<std::uint64_t>(e.fieldCount));
  if (e.usageDue) {
    Put(out, ", fewer than 2: no options, so the usage box shows and nothing is measured.\n");
  } else {
    Put(out, "\n");
    for (std::uint32_t i = 0; i < e.fields.Count(); ++i) PutField(out, i + 1, e.fields[i]);
    Put(out, "Login name: ");
    PutQuoted(out, e.loginName);
    Put(out, " (");
    Put(out, sources.loginName);
    Put(out, ")\nPMUSER: ");
    if (e.pmuserValue.Length() > 0) {
      PutQuoted(out, e.pmuserValue);
    } else {
      Put(out, "none");
    }
    Put(out, " (");
    Put(out, sources.pmuserValue);
    Put(out, ")\nMeasured as: ");
    if (sources.measuredAs.Length() > 0) {
      Put(out, sources.measuredAs);
    } else {
      Put(out, "nobody: the account's identity could not be taken, nothing was measured");
    }
    Put(out, "\nPath: ");
    PutQuoted(out, e.settings.mailDirectoryPath);
    if (e.resolved.Length() > 0) {
      Put(out, "\nOn disk: ");
      PutQuoted(out, e.resolved);
    }
    Put(out, "\nListing ");
    PutQuoted(out, e.pattern);
    if (e.listed) {
      Put(out, ":\n");
      PutEntries(out, e, allEntries);
    } else {
      Put(out, ": refused, ");
      Put(out, ErrorName(e.listingRefusal));
      Put(out, "\n");
    }
    Put(out, "Counted: ");
    PutInteger(out, e.filesCounted);
    Put(out, e.filesCounted == 1 ? " file, " : " files, ");
    PutNumber(out, e.bytes);
    Put(out, " bytes = ");
    PutNumber(out, e.usedSize);
    Put(out, " MiB of 1,048,576 bytes, shown as \"");
    Put(out, FormatWithMask("###.#", e.usedSize));
    Put(out, "\"\n");
    PutDecision(out, e);
  }
  if (e.boxDue) {
    Put(out, "Box: ");
    PutQuoted(out, e.boxTitle);
    Put(out, "\n");
    PutIndentedLines(out, e.boxText);
  } else {
    Put(out, "Box: none\n");
  }
  const List<Text> hints = HintsFor(e);
  if (hints.Count() == 0) return;
  Put(out, "Hints:\n");
  for (const Text& hint : hints) {
    Put(out, "  - ");
    Put(out, hint);
    Put(out, "\n");
  }
}

namespace {

// Largest used size first, then by name.
int CompareRows(const void* a, const void* b) {
  const UserSummary& x = **static_cast<const UserSummary* const*>(a);
  const UserSummary& y = **static_cast<const UserSummary* const*>(b);
  if (x.usedSize != y.usedSize) return x.usedSize > y.usedSize ? -1 : 1;
  const std::uint32_t common =
      x.user.Length() < y.user.Length() ? x.user.Length() : y.user.Length();
  for (std::uint32_t i = 0; i < common; ++i) {
    if (x.user.Bytes()[i] != y.user.Bytes()[i])
      return x.user.Bytes()[i] < y.user.Bytes()[i] ? -1 : 1;
  }
  return x.user.Length() < y.user.Length() ? -1 : x.user.Length() > y.user.Length() ? 1 : 0;
}

void PutRowNotes(std::FILE* out, const EachUserHead& head, const UserSummary& user) {
  if (user.usageDue) {
    Put(out, " (the usage box: the tail holds no \"-\")");
  } else if (user.measuredAs.Length() == 0) {
    Put(out, " (not measured: the account's identity could not be taken)");
  } else if (!user.listed) {
    Put(out, " (not listed: ");
    Put(out, ErrorName(user.listingRefusal));
    Put(out, ")");
  }
  if (user.link) Put(out, " (a link)");
  if (head.eachAsItself && user.measuredAs.Length() > 0 &&
      !TextEquals(user.measuredAs, user.user)) {
    Put(out, " (measured as ");
    Put(out, user.measuredAs);
    Put(out, ")");
  }
}

void WriteEachUserTable(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
                        const EachUserTotals& totals) {
  if (!head.listed) {
    Put(out, "Listing ");
    PutQuoted(out, head.pattern);
    Put(out, ": refused, ");
    Put(out, ErrorName(head.listingRefusal));
    Put(out, "\n");
    return;
  }
  const std::uint32_t n = users.Count();
  const UserSummary** rows =
      static_cast<const UserSummary**>(std::malloc(sizeof(UserSummary*) * (n + 1)));
  if (rows == nullptr) std::abort();
  std::uint32_t width = 4;
  for (std::uint32_t i = 0; i < n; ++i) {
    rows[i] = &users[i];
    if (users[i].user.Length() > width) width = users[i].user.Length();
  }
  if (n > 1) std::qsort(rows, n, sizeof *rows, CompareRows);
  PutPadded(out, "User", width);
  Put(out, "   Used MiB     Warning     Maximum  Box\n");
  for (std::uint32_t i = 0; i < n; ++i) {
    const UserSummary& user = *rows[i];
    PutPadded(out, user.user, width);
    const Text figures[] = {FormatWithMask("###.#", user.usedSize), NumberText(user.warningSize),
                            NumberText(user.maximumSize)};
    for (const Text& figure : figures) {
      Put(out, " ");
      for (std::uint32_t k = figure.Length(); k < 11; ++k) Put(out, " ");
      Put(out, figure);
    }
    Put(out, user.boxDue ? "  yes" : "  no");
    PutRowNotes(out, head, user);
    Put(out, "\n");
  }
  std::free(rows);
  PutInteger(out, totals.users);
  Put(out, totals.users == 1 ? " user, " : " users, ");
  PutInteger(out, totals.boxesDue);
  Put(out, totals.boxesDue == 1 ? " box due, " : " boxes due, ");
  if (totals.notListed > 0) {
    PutInteger(out, totals.notListed);
    Put(out, " not listed, ");
  }
  PutNumber(out, totals.bytes);
  Put(out, " bytes in all\n");
  if (head.eachAsItself) {
    Put(out,
        "Measured as: each user's own account (nobody where there is none or it is root's), the "
        "check running as ");
  } else {
    Put(out, "Measured as: the caller, ");
  }
  Put(out, head.caller);
  Put(out, "\n");
}

void WriteNothing(std::FILE*, const EachUserHead&) {}
void WriteNoUser(std::FILE*, const UserResult&) {}

}  // namespace

EachUserWriter TextEachUserWriter() {
  return EachUserWriter{WriteNothing, WriteNoUser, WriteEachUserTable};
}
