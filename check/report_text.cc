#include "check/report_text.h"

#include "check/hints.h"
#include "check/output.h"
#include "check/visible.h"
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
      Put(out, TerminalText(Substring(text, static_cast<std::int32_t>(start + 1),
                                      static_cast<std::int32_t>(stop - start))));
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
    Put(out, ")\nPath: ");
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
    Put(out, TerminalText(hint));
    Put(out, "\n");
  }
}

void WriteEachUserReport(std::FILE* out, const EachUser& all) {
  if (!all.listed) {
    Put(out, "Listing ");
    PutQuoted(out, all.pattern);
    Put(out, ": refused, ");
    Put(out, ErrorName(all.listingRefusal));
    Put(out, "\n");
    return;
  }
  std::uint32_t width = 4;
  for (const UserExplanation& user : all.users) {
    const std::uint32_t shown = CharacterCount(TerminalText(user.user));
    if (shown > width) width = shown;
  }
  PutPadded(out, "User", width);
  Put(out, "   Used MiB     Warning     Maximum  Box\n");
  for (const UserExplanation& user : all.users) {
    const Explanation& e = user.explanation;
    PutPadded(out, user.user, width);
    const Text figures[] = {FormatWithMask("###.#", e.usedSize), NumberText(e.settings.warningSize),
                            NumberText(e.settings.maximumSize)};
    for (const Text& figure : figures) {
      Put(out, " ");
      for (std::uint32_t n = figure.Length(); n < 11; ++n) Put(out, " ");
      Put(out, figure);
    }
    Put(out, e.boxDue ? "  yes" : "  no");
    if (e.usageDue) {
      Put(out, " (the usage box: the tail holds no \"-\")");
    } else if (!e.listed) {
      Put(out, " (not listed: ");
      Put(out, ErrorName(e.listingRefusal));
      Put(out, ")");
    }
    Put(out, "\n");
  }
  PutInteger(out, all.users.Count());
  Put(out, all.users.Count() == 1 ? " user, " : " users, ");
  PutInteger(out, all.boxesDue);
  Put(out, all.boxesDue == 1 ? " box due, " : " boxes due, ");
  PutNumber(out, all.bytes);
  Put(out, " bytes in all\n");
}
