#include "check/report_text.h"

#include "check/hints.h"
#include "check/output.h"
#include "check/visible.h"
#include "text/mask.h"
#include "text/number_text.h"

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
      WriteText(out, "  ");
      WriteText(out, TerminalText(Substring(text, static_cast<std::int32_t>(start + 1),
                                            static_cast<std::int32_t>(stop - start))));
      WriteText(out, "\n");
    }
    start = i + 1;
  }
}

void PutField(std::FILE* out, std::uint32_t number, const FieldEffect& effect) {
  WriteText(out, "  ");
  WriteInteger(out, number);
  WriteText(out, " ");
  WriteQuoted(out, effect.field);
  if (effect.option == Option::kNone) {
    WriteText(out, "  no option, skipped\n");
    return;
  }
  WriteText(out, "  -");
  WriteText(out, OptionLetter(effect.option));
  if (effect.option == Option::kPath) {
    WriteText(out, ": path ");
    WriteQuoted(out, effect.path);
  } else {
    WriteText(out, effect.option == Option::kWarningSize ? ": warning size " : ": maximum size ");
    WriteNumber(out, effect.size);
  }
  WriteText(out, "\n");
}

void PutEntry(std::FILE* out, const ExplainedEntry& entry) {
  const bool counted = ReasonOf(entry) == Reason::kCounted;
  WriteText(out, counted ? "  counted     " : "  not counted ");
  const Text size = IntegerText(static_cast<std::uint64_t>(entry.size));
  for (std::uint32_t n = size.Length(); n < 14; ++n) WriteText(out, " ");
  WriteText(out, size);
  WriteText(out, "  ");
  WriteQuoted(out, entry.name);
  if (!counted) {
    WriteText(out, "  ");
    WriteText(out, ReasonText(entry));
  } else if (entry.writeRefusal != 0) {
    WriteText(out, "  (opened for reading only: ");
    WriteText(out, ErrorName(entry.writeRefusal));
    WriteText(out, " for writing)");
  }
  WriteText(out, "\n");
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
  WriteText(out, "  ... ");
  WriteInteger(out, e.entries.Count() - shown);
  WriteText(out, " more entries, ");
  WriteInteger(out, counted);
  WriteText(out, " of them counted with ");
  WriteNumber(out, bytes);
  WriteText(out, " bytes (--all lists them)\n");
}

void PutDecision(std::FILE* out, const Explanation& e) {
  WriteText(out, "Decision: warning size ");
  WriteNumber(out, e.decision.settings.warningSize);
  WriteText(out, e.decision.boxDue ? " <= used size " : " > used size ");
  WriteNumber(out, e.decision.usedSize);
  WriteText(out, e.decision.boxDue ? ": the box shows.\n" : ": no box.\n");
}

}  // namespace

void WriteReport(std::FILE* out, const Explanation& e, const InputSources& sources,
                 bool allEntries) {
  WriteText(out, "Command tail: ");
  WriteQuoted(out, e.tail);
  WriteText(out, "\nFields, cut at every \"-\": ");
  WriteInteger(out, static_cast<std::uint64_t>(e.decision.fieldCount));
  if (e.decision.usageDue) {
    WriteText(out, ", fewer than 2: no options, so the usage box shows and nothing is measured.\n");
  } else {
    WriteText(out, "\n");
    for (std::uint32_t i = 0; i < e.fields.Count(); ++i) PutField(out, i + 1, e.fields[i]);
    WriteText(out, "Login name: ");
    WriteQuoted(out, e.loginName);
    WriteText(out, " (");
    WriteText(out, sources.loginName);
    WriteText(out, ")\nPMUSER: ");
    if (e.pmuserValue.Length() > 0) {
      WriteQuoted(out, e.pmuserValue);
    } else {
      WriteText(out, "none");
    }
    WriteText(out, " (");
    WriteText(out, sources.pmuserValue);
    WriteText(out, ")\nPath: ");
    WriteQuoted(out, e.decision.settings.mailDirectoryPath);
    if (e.resolved.Length() > 0) {
      WriteText(out, "\nOn disk: ");
      WriteQuoted(out, e.resolved);
    }
    WriteText(out, "\nListing ");
    WriteQuoted(out, e.pattern);
    if (e.listed) {
      WriteText(out, ":\n");
      PutEntries(out, e, allEntries);
    } else {
      WriteText(out, ": refused, ");
      WriteText(out, ErrorName(e.listingRefusal));
      WriteText(out, "\n");
    }
    WriteText(out, "Counted: ");
    WriteInteger(out, e.filesCounted);
    WriteText(out, e.filesCounted == 1 ? " file, " : " files, ");
    WriteNumber(out, e.bytes);
    WriteText(out, " bytes = ");
    WriteNumber(out, e.decision.usedSize);
    WriteText(out, " MiB of 1,048,576 bytes, shown as \"");
    WriteText(out, FormatWithMask("###.#", e.decision.usedSize));
    WriteText(out, "\"\n");
    PutDecision(out, e);
  }
  if (e.decision.boxDue) {
    WriteText(out, "Box: ");
    WriteQuoted(out, e.decision.boxTitle);
    WriteText(out, "\n");
    PutIndentedLines(out, e.decision.boxText);
  } else {
    WriteText(out, "Box: none\n");
  }
  const List<Text> hints = HintsFor(e);
  if (hints.Count() == 0) return;
  WriteText(out, "Hints:\n");
  for (const Text& hint : hints) {
    WriteText(out, "  - ");
    WriteText(out, TerminalText(hint));
    WriteText(out, "\n");
  }
}

void WriteEachUserReport(std::FILE* out, const EachUser& all) {
  if (!all.listed) {
    WriteText(out, "Listing ");
    WriteQuoted(out, all.pattern);
    WriteText(out, ": refused, ");
    WriteText(out, ErrorName(all.listingRefusal));
    WriteText(out, "\n");
    return;
  }
  std::uint32_t width = 4;
  for (const UserExplanation& user : all.users) {
    const std::uint32_t shown = CharacterCount(TerminalText(user.user));
    if (shown > width) width = shown;
  }
  WritePadded(out, "User", width);
  WriteText(out, "   Used MiB     Warning     Maximum  Box\n");
  for (const UserExplanation& user : all.users) {
    const Explanation& e = user.explanation;
    WritePadded(out, user.user, width);
    const Text figures[] = {FormatWithMask("###.#", e.decision.usedSize),
                            NumberText(e.decision.settings.warningSize),
                            NumberText(e.decision.settings.maximumSize)};
    for (const Text& figure : figures) {
      WriteText(out, " ");
      for (std::uint32_t n = figure.Length(); n < 11; ++n) WriteText(out, " ");
      WriteText(out, figure);
    }
    WriteText(out, e.decision.boxDue ? "  yes" : "  no");
    if (e.decision.usageDue) {
      WriteText(out, " (the usage box: the tail holds no \"-\")");
    } else if (!e.listed) {
      WriteText(out, " (not listed: ");
      WriteText(out, ErrorName(e.listingRefusal));
      WriteText(out, ")");
    }
    WriteText(out, "\n");
  }
  WriteInteger(out, all.users.Count());
  WriteText(out, all.users.Count() == 1 ? " user, " : " users, ");
  WriteInteger(out, all.boxesDue);
  WriteText(out, all.boxesDue == 1 ? " box due, " : " boxes due, ");
  WriteNumber(out, all.bytes);
  WriteText(out, " bytes in all\n");
}
