/*
 * Turns an Explanation into sentences that tell a user why the figures may not be what was
 * expected. HintsFor looks in turn at how the listing went, at the reasons of the entries, at the
 * option fields and at the sizes, and adds a hint for each condition it finds. The conditions are
 * mostly independent, so one run can yield several hints or none. Nothing is measured here and the
 * Explanation is left as it is.
 */
#include "check/hints.h"

#include "text/number_text.h"

namespace {

Text Join(std::initializer_list<Text> pieces) {
  Text out;
  for (const Text& piece : pieces) out = Concat(out, piece);
  return out;
}

Text Quoted(const Text& text) { return Join({"\"", text, "\""}); }

// A field keeps the blank before the next "-": "-Pa -S5" gives "Pa " and "S5", while "-Pa-b" gives
// "Pa" and "b". The missing blank is what shows a "-" inside a path.
bool EndsInBlank(const Text& field) {
  const Text last = Substring(field, -1, 1);
  return TextEquals(last, " ") || TextEquals(last, "\t");
}

// "-P", or "no option".
Text OptionName(Option option) {
  return option == Option::kNone ? Text("no option") : Concat("-", OptionLetter(option));
}

}  // namespace

List<Text> HintsFor(const Explanation& e) {
  List<Text> hints;
  // With the usage box due nothing was measured, so the hints below would explain figures that do
  // not exist.
  if (e.decision.usageDue) return hints;
  // There is no return here: the hints on the fields still follow, and a path cut short may be why
  // the listing failed.
  if (!e.listed) {
    hints.Add(Join({"The directory cannot be listed (", ErrorName(e.listingRefusal),
                    "): it is missing, is not a directory or may not be read, so fendrako "
                    "counts 0 for it."}));
  } else if (e.listingEnd != 0 && e.listingEnd != win::kErrorNoMoreFiles) {
    hints.Add(Join({"The listing stopped early (", ErrorName(e.listingEnd),
                    "): the entries after that point were neither seen nor counted."}));
  }

  std::uint32_t subdirectories = 0;
  std::uint32_t heldOpen = 0;
  for (const ExplainedEntry& entry : e.entries) {
    const Reason reason = ReasonOf(entry);
    if (reason == Reason::kDirectory) ++subdirectories;
    // Other refusals, such as access denied, do not mean that another program holds the file.
    if (reason == Reason::kRefused && entry.readRefusal == win::kErrorSharingViolation) ++heldOpen;
  }
  // A single counted file is enough to drop this hint, however many subdirectories there are.
  if (e.filesCounted == 0 && subdirectories > 0) {
    hints.Add(Join({"No file counted, but ", IntegerText(subdirectories),
                    " subdirectories are present: fendrako counts only the files lying "
                    "directly in the directory and never enters a subdirectory (a Maildir "
                    "keeps its mail in cur and new, so it always shows 0.0)."}));
  }
  if (heldOpen > 0) {
    hints.Add(Join({IntegerText(heldOpen),
                    heldOpen == 1 ? " file is held open by another program (sharing violation) "
                                    "and counts 0"
                                  : " files are held open by another program (sharing "
                                    "violation) and count 0",
                    "; a mail program may keep its mailbox open while it runs."}));
  }

  // Notes that the option was present, which a warning size of 0 alone could not tell.
  bool warningGiven = false;
  for (std::uint32_t i = 0; i < e.fields.Count(); ++i) {
    const FieldEffect& effect = e.fields[i];
    if (effect.option == Option::kWarningSize) warningGiven = true;
    // The last field has no successor, so the count is checked before fields[i + 1] is read.
    if (effect.option == Option::kPath && i + 1 < e.fields.Count() && !EndsInBlank(effect.field)) {
      const FieldEffect& next = e.fields[i + 1];
      hints.Add(
          Join({"A \"-\" inside the path cut it short: every \"-\" starts a new option "
                "field, so the path ends at ",
                Quoted(effect.path), " and the rest, ", Quoted(next.field), ", is read as ",
                OptionName(next.option), "."}));
    }
    // Upper-casing the field lets ~e match as well as ~E.
    if (effect.option == Option::kPath && e.pmuserValue.Length() == 0 &&
        FindText(1, UpperCase(effect.field), "~E") > 0) {
      hints.Add("PMUSER is empty or absent, so ~E in the path was replaced by nothing.");
    }
  }
  if (!warningGiven) {
    hints.Add("No -W was given, so the warning size is 0 and the box shows on every run.");
  }
  // Megabytes of 1,000,000 bytes would have reached the warning size.
  const double bytes = ByteCountValue(e.bytes);
  // With -W1 and 1,020,000 bytes the hint is due: that is over 1,000,000, yet only about 0.97 MiB,
  // so no box shows.
  if (!e.decision.boxDue && bytes >= e.decision.settings.warningSize * 1000000.0) {
    hints.Add(Join({"Sizes are in MiB of 1,048,576 bytes: ", ByteCountText(e.bytes), " bytes are ",
                    NumberText(bytes / 1000000.0),
                    " MB of 1,000,000 bytes, but in MiB they "
                    "stay below -W ",
                    NumberText(e.decision.settings.warningSize), "."}));
  }
  return hints;
}
