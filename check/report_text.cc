/*
 * Writes the reports meant for a person to read. The report of one login comes in stages:
 * BeginReport prints the head, TakeEntry prints or tallies each entry as it arrives, and
 * FinishReport adds the figures, the decision, the box and the hints. The stages share one
 * LoginReport, which holds the stream and the tallies of the entries not shown. The report on many
 * users is a single table written after the last of them, since its column width and its order
 * depend on all the rows.
 */
#include "check/report_text.h"

#include <cstdlib>

#include "check/hints.h"
#include "check/memory.h"
#include "check/output.h"
#include "check/visible.h"
#include "text/mask.h"
#include "text/number_text.h"

namespace {

// TakeEntry and PutMoreEntries must use the same limit, or the closing line would not match the
// entries left out.
constexpr std::uint32_t kEntriesListed = 50;

// Lines of text, CR LF or LF ended, each indented.
void PutIndentedLines(std::FILE* out, const Text& text) {
  const unsigned char* bytes = text.Bytes();
  std::uint32_t start = 0;
  // Goes one step past the last byte, so that a last line without a line feed is written too; that
  // step never reads a byte.
  for (std::uint32_t i = 0; i <= text.Length(); ++i) {
    const bool end = i == text.Length();
    if (!end && bytes[i] != '\n') continue;
    std::uint32_t stop = i;
    // The test against start keeps an empty line from looking at a byte of the line before it.
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    // An empty line inside the text is kept, but nothing is added after a final line feed: "a", CR
    // LF, CR LF, "b" gives three lines, and "a", CR LF gives one. An empty text writes nothing.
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
  const Text size = IntegerText(entry.size);
  // Right-aligns the size in 14 columns; a longer number is written whole and pushes the name to
  // the right.
  for (std::uint32_t n = size.Length(); n < 14; ++n) WriteText(out, " ");
  WriteText(out, size);
  WriteText(out, "  ");
  WriteQuoted(out, entry.name);
  if (!counted) {
    WriteText(out, "  ");
    // A counted entry can still carry a refusal: it was refused for writing and then opened for
    // reading, which is worth a note but does not change the count.
    WriteText(out, ReasonText(entry));
  } else if (entry.writeRefusal != 0) {
    WriteText(out, "  (opened for reading only: ");
    WriteText(out, ErrorName(entry.writeRefusal));
    WriteText(out, " for writing)");
  }
  WriteText(out, "\n");
}

// The entries after those shown, in one line.
void PutMoreEntries(std::FILE* out, const LoginReport& report, const Explanation& e) {
  const std::uint32_t listed = e.figures.entries;
  // The test also keeps the unsigned subtraction below from wrapping. With 53 entries and no
  // allEntries, the line speaks of 3 more.
  if (report.allEntries || listed <= kEntriesListed) return;
  WriteText(out, "  ... ");
  WriteInteger(out, listed - kEntriesListed);
  WriteText(out, " more entries, ");
  WriteInteger(out, report.moreCounted);
  WriteText(out, " of them counted with ");
  WriteText(out, ByteCountText(report.moreBytes));
  WriteText(out, " bytes (--all lists them)\n");
}

// The reason between before and after; nothing without one.
void PutReason(std::FILE* out, const char* before, const Text& reason, const char* after) {
  // Leaves out before and after as well, so that no empty brackets or stray colon appear.
  if (reason.Length() == 0) return;
  WriteText(out, before);
  WriteText(out, TerminalText(reason));
  WriteText(out, after);
}

// The sign follows boxDue and is not worked out again from the two numbers. With a warning size of
// 20, a used size of 20.5 and a box due, the line reads "warning size 20 <= used size 20.5: the
// box shows."
void PutDecision(std::FILE* out, const Explanation& e) {
  WriteText(out, "Decision: warning size ");
  WriteNumber(out, e.decision.settings.warningSize);
  WriteText(out, e.decision.boxDue ? " <= used size " : " > used size ");
  WriteNumber(out, e.decision.usedSize);
  WriteText(out, e.decision.boxDue ? ": the box shows.\n" : ": no box.\n");
}

// The report up to the entries: what is known once the listing is tried.
void PutHead(std::FILE* out, const Explanation& e, const InputSources& sources) {
  WriteText(out, "Command tail: ");
  WriteQuoted(out, e.tail);
  WriteText(out, "\nFields, cut at every \"-\": ");
  WriteInteger(out, static_cast<std::uint64_t>(e.decision.fieldCount));
  // Ends the head early, as the login, the path and the listing play no part in this case.
  // FinishReport skips the count and the decision on the same flag.
  if (e.decision.usageDue) {
    WriteText(out, ", fewer than 2: no options, so the usage box shows and nothing is measured.\n");
    return;
  }
  WriteText(out, "\n");
  // Fields are numbered from 1 in the report, though the list counts from 0.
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
  WriteText(out, ")\nMeasured as: ");
  // An empty measuredAs stands for nobody, and the reason then explains why; with an account it is
  // only a remark in brackets.
  if (e.measuredAs.Length() > 0) {
    WriteText(out, TerminalText(e.measuredAs));
    PutReason(out, " (", e.reason, ")");
  } else {
    WriteText(out, "no one, nothing was measured");
    PutReason(out, ": ", e.reason, "");
  }
  WriteText(out, "\nPath: ");
  WriteQuoted(out, e.decision.settings.mailDirectoryPath);
  if (e.resolved.Length() > 0) {
    WriteText(out, "\nOn disk: ");
    WriteQuoted(out, e.resolved);
  }
  WriteText(out, "\nListing ");
  // Asked before listed, since an untried listing has neither a result nor a refusal to show.
  if (!e.listingTried) {
    WriteText(out, "none: nothing was measured\n");
  } else if (e.listed) {
    WriteQuoted(out, e.pattern);
    WriteText(out, ":\n");
  } else {
    WriteQuoted(out, e.pattern);
    WriteText(out, ": refused, ");
    WriteText(out, ErrorName(e.listingRefusal));
    WriteText(out, "\n");
  }
}

void BeginReport(void* context, const Explanation& e) {
  // The context is the LoginReport that TextReportStream put into the stream; any other pointer
  // here would be read as the wrong type.
  const LoginReport& report = *static_cast<const LoginReport*>(context);
  PutHead(report.out, e, report.sources);
}

// The first entries in full, the rest only counted.
void TakeEntry(void* context, const ExplainedEntry& entry, std::uint32_t index) {
  LoginReport& report = *static_cast<LoginReport*>(context);
  // The index must count from 0 over all entries, counted or not, because PutMoreEntries takes the
  // number left out from the count of all entries.
  if (report.allEntries || index < kEntriesListed) {
    PutEntry(report.out, entry);
  } else if (ReasonOf(entry) == Reason::kCounted) {
    // Only counted entries are tallied; the rest show up solely as the difference between the two
    // numbers in the closing line.
    ++report.moreCounted;
    report.moreBytes = AddBytes(report.moreBytes, entry.size);
  }
}

}  // namespace

// The stream keeps the pointer, so the report must outlive it and be the one later given to
// FinishReport. TakeEntry only adds to moreCounted and moreBytes, so both must start at zero.
EntryStream TextReportStream(LoginReport* report) {
  return EntryStream{report, BeginReport, TakeEntry};
}

void FinishReport(const LoginReport& report, const Explanation& e, const UserSummary&) {
  std::FILE* out = report.out;
  // BeginReport prints the head when a listing is tried. It must have run in exactly that case, or
  // the head would appear twice or not at all.
  if (!e.listingTried) PutHead(out, e, report.sources);
  if (!e.decision.usageDue) {
    if (e.listed) PutMoreEntries(out, report, e);
    WriteText(out, "Counted: ");
    WriteInteger(out, e.filesCounted);
    WriteText(out, e.filesCounted == 1 ? " file, " : " files, ");
    WriteText(out, ByteCountText(e.bytes));
    WriteText(out, " bytes, shown as \"");
    // Blanks that the mask leaves in front are kept on purpose of the quotes, which show the
    // figure just as it is formatted.
    WriteText(out, FormatWithMask("###.#", e.decision.usedSize));
    WriteText(out, "\" MiB of 1,048,576 bytes\n");
    PutDecision(out, e);
  }
  // Stands outside the block above, because a box can be due even when the usage case has skipped
  // the figures.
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

namespace {

// Largest used size first, then by name.
int CompareRows(const void* a, const void* b) {
  // qsort hands over pointers to the array's elements, and these are pointers themselves, hence
  // the two dereferences.
  const UserSummary& x = **static_cast<const UserSummary* const*>(a);
  const UserSummary& y = **static_cast<const UserSummary* const*>(b);
  if (x.usedSize != y.usedSize) return x.usedSize > y.usedSize ? -1 : 1;
  // At equal sizes the names are compared as unsigned bytes, so capitals come before small
  // letters. If one name is the start of the other, the shorter comes first: "ann" before "anna".
  const std::uint32_t common =
      x.user.Length() < y.user.Length() ? x.user.Length() : y.user.Length();
  for (std::uint32_t i = 0; i < common; ++i) {
    if (x.user.Bytes()[i] != y.user.Bytes()[i])
      return x.user.Bytes()[i] < y.user.Bytes()[i] ? -1 : 1;
  }
  return x.user.Length() < y.user.Length() ? -1 : x.user.Length() > y.user.Length() ? 1 : 0;
}

void PutRowNotes(std::FILE* out, const EachUserHead& head, const UserSummary& user) {
  // These three exclude one another, and the earlier cause hides the later: a user who was not
  // measured is not reported as unlisted too. The notes on links and accounts below are
  // independent and may follow any of them.
  if (user.usageDue) {
    WriteText(out, " (the usage box: the tail holds no \"-\")");
  } else if (user.measuredAs.Length() == 0) {
    WriteText(out, " (not measured");
    PutReason(out, ": ", user.reason, "");
    WriteText(out, ")");
  } else if (!user.listed) {
    WriteText(out, " (not listed: ");
    WriteText(out, ErrorName(user.listingRefusal));
    WriteText(out, ")");
  }
  if (user.link) WriteText(out, " (a link)");
  // The account is named only where it differs from the user's own name; otherwise the note would
  // stand in nearly every row without telling anything.
  if (head.eachAsItself && user.measuredAs.Length() > 0 &&
      !TextEquals(user.measuredAs, user.user)) {
    WriteText(out, " (measured as ");
    WriteText(out, TerminalText(user.measuredAs));
    PutReason(out, ": ", user.reason, "");
    WriteText(out, ")");
  }
}

void WriteEachUserTable(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
                        const EachUserTotals& totals) {
  // A directory that cannot be listed is the check's one line on standard
  // error, not a report.
  if (!head.listed) return;
  const std::uint32_t n = users.Count();
  // NOLINTBEGIN(bugprone-sizeof-expression): the rows sorted through pointers
  const UserSummary** rows =
      static_cast<const UserSummary**>(std::malloc(sizeof(UserSummary*) * (n + 1)));
  // The n + 1 above keeps the request over zero bytes: malloc(0) may return null without memory
  // being short, and an empty directory would then end the run.
  if (rows == nullptr) ExitOutOfMemory();
  // The length of the heading "User", the least width of the column.
  std::uint32_t width = 4;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Only pointers are sorted; the summaries stay in place in the caller's list, which must not
    // change while rows is in use.
    rows[i] = &users[i];
    const std::uint32_t shown = CharacterCount(TerminalText(users[i].user));
    if (shown > width) width = shown;
  }
  if (n > 1) std::qsort(rows, n, sizeof *rows, CompareRows);
  // NOLINTEND(bugprone-sizeof-expression)
  WritePadded(out, "User", width);
  WriteText(out, "   Used MiB     Warning     Maximum  Box\n");
  for (std::uint32_t i = 0; i < n; ++i) {
    const UserSummary& user = *rows[i];
    WritePadded(out, user.user, width);
    const Text figures[] = {FormatWithMask("###.#", user.usedSize), NumberText(user.warningSize),
                            NumberText(user.maximumSize)};
    for (const Text& figure : figures) {
      WriteText(out, " ");
      // One blank and then at least 11 columns, right-aligned: "20.5" gets seven blanks here. A
      // longer figure is not cut but shifts the rest of its row.
      for (std::uint32_t k = figure.Length(); k < 11; ++k) WriteText(out, " ");
      WriteText(out, figure);
    }
    WriteText(out, user.boxDue ? "  yes" : "  no");
    PutRowNotes(out, head, user);
    WriteText(out, "\n");
  }
  // Frees the pointers alone; the summaries belong to the list.
  std::free(rows);
  WriteInteger(out, totals.users);
  WriteText(out, totals.users == 1 ? " user, " : " users, ");
  WriteInteger(out, totals.boxesDue);
  WriteText(out, totals.boxesDue == 1 ? " box due, " : " boxes due, ");
  if (totals.notListed > 0) {
    WriteInteger(out, totals.notListed);
    WriteText(out, " not listed, ");
  }
  WriteText(out, ByteCountText(totals.bytes));
  WriteText(out, " bytes in all\n");
  // A refusal is tested first and so wins over eachAsItself: with no identity to take, the
  // sentence on each user's own account would be untrue. All three openings end in the caller's
  // name, written after them.
  if (head.identitiesRefused.Length() > 0) {
    WriteText(out, "Measured as: no one, since no other account's identity can be taken (");
    WriteText(out, TerminalText(head.identitiesRefused));
    WriteText(out, "), the check running as ");
  } else if (head.eachAsItself) {
    WriteText(out,
              "Measured as: each user's own account where the user's entry belongs to it or to "
              "root, else nobody (and never root), the check running as ");
  } else {
    WriteText(out, "Measured as: the caller, ");
  }
  WriteText(out, TerminalText(head.caller));
  WriteText(out, "\n");
}

// Both callbacks are empty because no row can be written before the widest name and the largest
// size are known.
void WriteNothing(std::FILE*, const EachUserHead&) {}
void WriteNoUser(std::FILE*, const UserResult&) {}

}  // namespace

EachUserWriter TextEachUserWriter() {
  return EachUserWriter{WriteNothing, WriteNoUser, WriteEachUserTable};
}
