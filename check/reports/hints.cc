/*
 * Turns the explanation of one login into sentences about what may have misled its reader. It goes
 * from mistakes on the command line to the state of the directory, then to identity and path, and
 * last to the option fields and sizes. Each test adds its own hint, so several can apply at once,
 * except where one cause would make another misleading. A due usage box ends the list early. The
 * explanation is only read, and the pointers kept into its fields last no longer than the call.
 */
#include "check/reports/hints.h"

#include <cstdint>

#include "text/decimal.h"
#include "text/number_text.h"

namespace {

Text Join(std::initializer_list<Text> pieces) {
  Text out;
  for (const Text& piece : pieces) out = Concat(out, piece);
  return out;
}

Text Quoted(const Text& text) { return Join({"\"", text, "\""}); }

// A start of -1 takes the last character.
bool EndsInBlank(const Text& field) {
  const Text last = Substring(field, -1, 1);
  return TextEquals(last, " ") || TextEquals(last, "\t");
}

// "-P", or "no option".
Text OptionName(Option option) {
  return option == Option::kNone ? Text("no option") : Concat("-", OptionLetter(option));
}

// The field is upper-cased before the search, so "~u" in a path counts as well; the placeholder
// itself must be passed in upper case. Positions count from 1, so 0 means not found.
bool NamesPlaceholder(const FieldEffect& effect, const char* placeholder) {
  return effect.option == Option::kPath && FindText(1, UpperCase(effect.field), placeholder) > 0;
}

}  // namespace

List<Text> HintsFor(const Explanation& e, const Text& checkOption) {
  List<Text> hints;
  // Mistakes of the check's own command line come first: they change what
  // everything else means.
  const Text& account = e.accountName.Length() > 0 ? e.accountName : e.loginName;
  if (TextEquals(Substring(account, 1, 1), "-")) {
    hints.Add(Join({"The login name ", Quoted(account),
                    " begins with \"-\": --user takes the word after it as the name, even one "
                    "meant as an option; give the name right after --user."}));
  }
  if (checkOption.Length() > 0) {
    hints.Add(Join({"The tail holds ", Quoted(checkOption),
                    ", an option of fendrako-check: once the tail starts, every word is "
                    "fendrako's, which reads it as option fields; give the check's options "
                    "before fendrako's."}));
  }
  // With the usage box due, the hints below on directory, path and sizes are left out; the two
  // above still stand.
  if (e.decision.usageDue) return hints;
  // A reason alone is not enough: a user measured under another identity can carry one too, and
  // then the figures are real.
  const bool notMeasured = e.measuredAs.Length() == 0 && e.reason.Length() > 0;
  if (notMeasured) {
    // Only the first cause that fits is told. A user not measured is also not listed, and without
    // this order the hint would blame a listing that was never tried.
    hints.Add(Join({"Nothing was measured (", e.reason,
                    "), so the figures shown are not what fendrako would find."}));
  } else if (e.pathIsFile) {
    hints.Add(
        "The path names a file, not a directory (an mbox file?): fendrako adds up the files "
        "lying in a directory, so it counts 0 here; give the directory that holds the mail.");
  } else if (!e.listed) {
    hints.Add(Join({"The directory cannot be listed (", ErrorName(e.listingRefusal),
                    "): it is missing, is not a directory or may not be read, so fendrako "
                    "counts 0 for it."}));
  } else if (e.listingEnd != 0 && e.listingEnd != win::kErrorNoMoreFiles) {
    // Both 0 and kErrorNoMoreFiles count as a normal end; any other code means the figures cover
    // only part of the directory.
    hints.Add(Join({"The listing stopped early (", ErrorName(e.listingEnd),
                    "): the entries after that point were neither seen nor counted."}));
  }

  const EntryFigures& figures = e.figures;
  // All three Maildir parts must be present. This case goes first because a Maildir without files
  // at its top would fit the next one too, and the same cause would be told twice.
  if (figures.maildirParts == 3) {
    hints.Add(
        Join({"This is a Maildir (cur, new and tmp): fendrako never enters cur and new, so it "
              "counts only the ",
              IntegerText(e.filesCounted), e.filesCounted == 1 ? " file" : " files",
              " at the top (such as dovecot-uidlist)."}));
  } else if (e.filesCounted == 0 && figures.subdirectories > 0) {
    hints.Add(Join({"No file counted, but ", IntegerText(figures.subdirectories),
                    " subdirectories are present: fendrako counts only the files lying "
                    "directly in the directory and never enters a subdirectory (a Maildir "
                    "keeps its mail in cur and new, so it always shows 0.0)."}));
  }
  if (figures.heldOpen > 0) {
    hints.Add(
        Join({IntegerText(figures.heldOpen),
              figures.heldOpen == 1 ? " file is held open by another program (sharing violation) "
                                      "and counts 0"
                                    : " files are held open by another program (sharing "
                                      "violation) and count 0",
              "; a mail program may keep its mailbox open while it runs."}));
  }

  if (figures.namesCut > 0) {
    hints.Add(Join({IntegerText(figures.namesCut),
                    figures.namesCut == 1 ? " file counts" : " files count",
                    " 0: the path and the name together are longer than the 255 bytes fendrako "
                    "can open; a shorter path counts them."}));
  }

  // Where the check and fendrako run by the user would part: fendrako takes
  // the login name from the uid, and finds the path under any case.
  const FieldEffect* lastPath = nullptr;
  // A later path field replaces an earlier one, so only the last is checked for ~U.
  for (const FieldEffect& effect : e.fields) {
    if (effect.option == Option::kPath) lastPath = &effect;
  }
  // The uid's name matters only if it differs from the account's and the path uses it. For account
  // "anna2" with uid name "anna", "Pmail/~U " gives the hint and "Pmail/shared " does not.
  if (e.uidAccount.Length() > 0 && !TextEquals(e.uidAccount, e.accountName) &&
      lastPath != nullptr && NamesPlaceholder(*lastPath, "~U")) {
    hints.Add(Join({"The account database names this account's uid ", Quoted(e.uidAccount),
                    " first: fendrako, run by ", Quoted(e.accountName),
                    ", takes its login name from the uid, so it reads ~U as ", Quoted(e.uidAccount),
                    " and measures another directory than this one."}));
  }
  if (e.outsideSpool.Length() > 0) {
    hints.Add(Join({"The directory measured, ", Quoted(e.resolved), ", lies outside ",
                    Quoted(e.outsideSpool),
                    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one piece in two lines
                    ", where the user was listed: fendrako finds each upper-cased part of the "
                    "path under any case and follows links, and here that led elsewhere."}));
  }

  const FieldEffect* lastSize[2] = {nullptr, nullptr};  // -W, -S
  // One pass keeps the last -W and -S for the checks below and looks at every path field, not just
  // the last, so a hint may appear once for each.
  for (std::uint32_t i = 0; i < e.fields.Count(); ++i) {
    const FieldEffect& effect = e.fields[i];
    if (effect.option == Option::kWarningSize) lastSize[0] = &effect;
    if (effect.option == Option::kMaximumSize) lastSize[1] = &effect;
    // A blank before the next "-" shows that a new option was meant. "-Pmail/~U -W10" gives the
    // field "Pmail/~U " and no hint; "-Pmail/my-box" gives "Pmail/my" followed by "box", so the
    // path was cut. The count test keeps fields[i + 1] in range.
    if (effect.option == Option::kPath && i + 1 < e.fields.Count() && !EndsInBlank(effect.field)) {
      const FieldEffect& next = e.fields[i + 1];
      hints.Add(
          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one piece in two lines
          Join({"A \"-\" inside the path cut it short: every \"-\" starts a new option "
                "field, so the path ends at ",
                Quoted(effect.path), " and the rest, ", Quoted(next.field), ", is read as ",
                OptionName(next.option), "."}));
    }
    if (e.pmuserValue.Length() == 0 && NamesPlaceholder(effect, "~E")) {
      hints.Add("PMUSER is empty or absent, so ~E in the path was replaced by nothing.");
    }
    // An empty login name has two causes, and the hint names the length limit when that was the
    // one.
    if (e.loginName.Length() == 0 && NamesPlaceholder(effect, "~U")) {
      hints.Add(e.loginNameTooLong
                    ? "The account name is longer than the 31 bytes of fendrako's login name, "
                      "so the login name is empty and ~U in the path was replaced by nothing."
                    : "The login name is empty, so ~U in the path was replaced by nothing.");
    }
  }
  // Index 0 is -W and 1 is -S, and the wording follows it, since a size of 0 has a different
  // effect for each. An option that was not given is skipped here.
  for (int i = 0; i < 2; ++i) {
    const FieldEffect* effect = lastSize[i];
    if (effect == nullptr) continue;
    std::uint32_t numberLength = 0;  // 0: no number, so the value read as 0
    // Position 2 skips the option letter: "W10" is read as "10", while "Wten" leaves numberLength
    // at 0 and gets the hint.
    ParseDecimal(Substring(effect->field, 2, -1), &numberLength);
    if (numberLength > 0) continue;
    hints.Add(Join({i == 0 ? "-W" : "-S", " ", Quoted(Substring(effect->field, 2, -1)),
                    " is not a number, so it reads as 0: ",
                    i == 0 ? "the box shows on every run." : "the box states a limit of 0.0."}));
  }
  // Only a missing -W is reported; a missing -S gets no hint.
  if (lastSize[0] == nullptr) {
    hints.Add("No -W was given, so the warning size is 0 and the box shows on every run.");
  }
  // Megabytes of 1,000,000 bytes would have reached the warning size.
  const double bytes = ByteCountValue(e.bytes);
  // Applies when the size reaches the warning in units of 1,000,000 bytes but the box is not due.
  // With -W10, 10,200,000 bytes pass 10,000,000 yet are only about 9.73 MiB. Figures of a user not
  // measured are kept out, as they say nothing about the directory.
  if (!notMeasured && !e.decision.boxDue && bytes >= e.decision.settings.warningSize * 1000000.0) {
    hints.Add(Join({"Sizes are in MiB of 1,048,576 bytes: ", ByteCountText(e.bytes), " bytes are ",
                    NumberText(bytes / 1000000.0),
                    " MB of 1,000,000 bytes, but in MiB they stay below -W ",
                    NumberText(e.decision.settings.warningSize), "."}));
  }
  return hints;
}
