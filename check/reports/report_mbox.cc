/*
 * Gathers the largest counted files while a login or user is measured, then turns the finished
 * measurement into one mail message in mbox form. Entries reach a file-scope table through
 * LoginEntry or UserEntry; WriteLogin or WriteUser then asks WhyNoMessage, writes the message if
 * nothing speaks against it, and empties the table. EndEachUser works from the user summaries
 * instead, adding what NoteMessage recorded, and writes one message to the administrator. The
 * settings in run feed every message and the refusal rules, so SetMboxRun has to come first.
 */
#include "check/reports/report_mbox.h"

#include "check/base/order.h"
#include "check/reports/output.h"
#include "check/reports/visible.h"
#include "platform/root-account.h"
#include "platform/stamp.h"
#include "text/mask.h"
#include "text/number_text.h"

namespace {

MboxRun run;
std::uint32_t messagesMade = 0;  // by this process, for the Message-IDs
// A user for whom nothing was noted has an empty text here or lies past the end; DueLine treats
// both alike.
List<Text> outcomes;             // NoteMessage's, by user index

// The largest counted files of the measurement under way, largest first,
// then by name; forgotten when its listing starts and once its message is
// written. One measurement at a time runs in a process.
struct LargeFile {
  std::uint64_t size;
  Text name;
};
// Only the first largestCount slots are valid, and they are kept sorted. Slots beyond hold
// leftovers, so setting the count to 0 is enough to forget them all.
LargeFile largest[kLargestListed];
std::uint32_t largestCount = 0;

bool ComesBefore(const ExplainedEntry& entry, const LargeFile& file) {
  if (entry.size != file.size) return entry.size > file.size;
  return CompareNames(entry.name, file.name) < 0;
}

// An insertion into the sorted table. With 900, 500 and 200 held, an entry of 600 moves at from 3
// down to 1, shifts 500 and 200 one slot back and lands in slot 1.
void KeepIfLarge(const ExplainedEntry& entry) {
  if (ReasonOf(entry) != Reason::kCounted) return;
  std::uint32_t at = largestCount;
  while (at > 0 && ComesBefore(entry, largest[at - 1])) --at;
  // Reached only when the table is full and the entry ranks behind all of it; going on would write
  // past the array's end.
  if (at == kLargestListed) return;
  // The count grows before the shift, so that the last entry has a slot to move into. In a full
  // table it stays, and the last entry is overwritten.
  if (largestCount < kLargestListed) ++largestCount;
  for (std::uint32_t i = largestCount - 1; i > at; --i) largest[i] = largest[i - 1];
  largest[at] = LargeFile{entry.size, entry.name};
}

Text Quoted(const Text& text) { return Concat(Concat("\"", TerminalText(text)), "\""); }

// The words bring their own blank and punctuation: 1 gives "1 file, ", while 0 and 2 give "0
// files, " and "2 files, ".
Text Plural(std::uint64_t n, const char* one, const char* many) {
  return Concat(IntegerText(n), n == 1 ? one : many);
}

Text Mebibytes(double size) {
  return Concat(TrimLeftAny(FormatWithMask("###.#", size), " "), " MiB");
}

// A message from the run's sender to address, stamped now.
Text Message(const Text& to, const Text& subject, const Text& body, std::uint32_t* seconds) {
  MessageStamp stamp;
  stamp.time.seconds = WallSeconds(&stamp.time.zoneMinutes);
  stamp.process = ProcessNumber();
  // Sets apart messages that this process makes within the same second, even when no random bytes
  // were had.
  stamp.counter = ++messagesMade;
  // Without random bytes the time, the process and the counter still tell
  // this host's messages apart.
  RandomBytes(stamp.random, sizeof stamp.random);
  *seconds = stamp.time.seconds;
  MessageHead head{run.mail.from, to, subject, MessageId(stamp, DomainOf(run.mail.from)),
                   MessageDate(stamp.time)};
  return MessageText(head, body);
}

void WriteMessage(std::FILE* out, const Text& to, const Text& subject, const Text& body) {
  std::uint32_t seconds = 0;
  // The seconds come back from the message's own stamp, so the mbox envelope and the date header
  // tell the same time.
  const Text message = Message(to, subject, body, &seconds);
  const Text envelope = run.mail.envelopeFrom.Length() > 0 ? run.mail.envelopeFrom : run.mail.from;
  WriteMboxEntry(out, envelope, seconds, message);
}

// The box's text, the largest files, the totals.
void WriteUserMessage(std::FILE* out, const UserSummary& user, const Explanation& e) {
  Text body = Concat(e.decision.boxText, "\n");
  if (largestCount > 0) {
    body = Concat(body, "\nThe largest files:\n");
    for (std::uint32_t i = 0; i < largestCount; ++i) {
      Text line = "  ";
      const Text size = IntegerText(largest[i].size);
      // Right-aligns the sizes in 14 columns: 1048576 has 7 digits and gets 7 blanks more. A
      // longer number gets none and pushes its name to the right.
      for (std::uint32_t n = size.Length(); n < 14; ++n) line = Concat(line, " ");
      line = Concat(Concat(line, size), "  ");
      body = Concat(body, Concat(Concat(line, Quoted(largest[i].name)), "\n"));
    }
  }
  body = Concat(body, Concat("\n", Plural(e.filesCounted, " file, ", " files, ")));
  body = Concat(body, Concat(ByteCountText(e.bytes), " bytes in all\n"));
  WriteMessage(out, AddressOf(run.mail.to, user.user), e.decision.boxTitle, body);
}

// The lines of one list of the summary: at most kSummaryLines, then how
// many more.
struct SummaryList {
  const char* title;
  Text lines;
  std::uint32_t count = 0;
};

void AddLine(SummaryList* list, const Text& line) {
  // Counts lines past the limit too, though it no longer keeps them, so that ListText can give the
  // full count and how many were left out.
  if (++list->count <= kSummaryLines) list->lines = Concat(list->lines, Concat(line, "\n"));
}

Text ListText(const SummaryList& list) {
  if (list.count == 0) return Text();
  Text text =
      Concat(Concat(Concat("\n", list.title), Concat(" (", IntegerText(list.count))), "):\n");
  text = Concat(text, list.lines);
  if (list.count > kSummaryLines) {
    text = Concat(text,
                  Concat(Concat("  ... and ", IntegerText(list.count - kSummaryLines)), " more\n"));
  }
  return text;
}

Text WhyNotMeasured(const UserSummary& user) {
  if (user.measuredAs.Length() == 0) return TerminalText(user.reason);
  return Concat("not listed: ", ErrorName(user.listingRefusal));
}

Text DueLine(std::uint32_t index, const UserSummary& user) {
  Text line = Concat(Concat("  ", Quoted(user.user)), Concat("  ", Mebibytes(user.usedSize)));
  // A refusal goes before any noted outcome, since such a user has no message that could have been
  // sent.
  const Text refused = WhyNoMessage(user);
  if (refused.Length() > 0) return Concat(Concat(line, "; no message: "), TerminalText(refused));
  if (index < outcomes.Count() && outcomes[index].Length() > 0) {
    line = Concat(Concat(line, "; "), TerminalText(outcomes[index]));
  }
  return line;
}

// The message of user, where WhyNoMessage lets it have one; the largest
// files forgotten after.
void WriteMessageOf(std::FILE* out, const UserSummary& user, const Explanation& e) {
  if (WhyNoMessage(user).Length() == 0) WriteUserMessage(out, user, e);
  // Done even when no message was written, or the files of a refused user could turn up in the
  // next user's message.
  largestCount = 0;
}

}  // namespace

const MboxWriter kMboxWriter{};

void MboxWriter::LoginListingTried(LoginReport*, const Explanation&) const { largestCount = 0; }

void MboxWriter::LoginEntry(LoginReport*, const ExplainedEntry& entry, std::uint32_t) const {
  KeepIfLarge(entry);
}

void MboxWriter::WriteLogin(const LoginReport& login, const Explanation& e,
                            const UserSummary& summary) const {
  WriteMessageOf(login.out, summary, e);
}

void MboxWriter::UserListingTried(const UserStart&, const Explanation&) const { largestCount = 0; }

void MboxWriter::UserEntry(const UserStart&, const ExplainedEntry& entry, std::uint32_t) const {
  KeepIfLarge(entry);
}

void MboxWriter::WriteUser(std::FILE* out, const EachUserHead&, const UserResult& user) const {
  WriteMessageOf(out, user.summary, user.explanation);
}

// The spool's summary: the users at the maximum, due and not measured, then
// the totals; no file names.
void MboxWriter::EndEachUser(std::FILE* out, const EachUserHead& head,
                             const List<UserSummary>& users, const RunTotals& totals) const {
  if (run.mail.admin.Length() == 0) return;
  SummaryList atMaximum{"At the maximum size", Text()};
  SummaryList due{"Due, below the maximum size", Text()};
  SummaryList unmeasured{"Not measured", Text()};
  for (std::uint32_t i = 0; i < users.Count(); ++i) {
    const UserSummary& user = users[i];
    if (user.boxDue) AddLine(AtMaximumSize(user) ? &atMaximum : &due, DueLine(i, user));
    // Tested apart from boxDue, so a user that is both due and not listed appears in two lists.
    if (!user.listed) {
      AddLine(&unmeasured,
              Concat(Concat("  ", Quoted(user.user)), Concat("  ", WhyNotMeasured(user))));
    }
  }
  // For the subject only. The body quotes head.directory itself, because Quoted already applies
  // TerminalText and would otherwise do so twice.
  const Text spool = TerminalText(head.directory);
  Text body = Concat(Concat("Spool: ", Quoted(head.directory)), "\n");
  // Asked before the user count, so that a spool that could not be listed is not reported as an
  // empty one.
  if (!head.listed) {
    body = Concat(body,
                  Concat(Concat("The spool could not be listed (", ErrorName(head.listingRefusal)),
                         "): no user was measured.\n"));
  } else if (users.Count() == 0) {
    body = Concat(body, "The spool holds no user directories: is its file system mounted?\n");
  }
  if (head.identityRefusal.Length() > 0) {
    body = Concat(body, Concat(Concat("No user's identity can be taken (",
                                      TerminalText(head.identityRefusal)),
                               "): no user was measured.\n"));
  }
  if (totals.overtime) {
    body = Concat(body, Concat(Concat("The run's time limit (--timeout ", IntegerText(run.timeout)),
                               " s) passed: the users not measured by then are listed as such.\n"));
  }
  body = Concat(Concat(Concat(body, ListText(atMaximum)), ListText(due)), ListText(unmeasured));
  body = Concat(body, Concat("\n", Plural(totals.users, " user, ", " users, ")));
  body = Concat(body, Concat(Plural(totals.boxesDue, " due, ", " due, "),
                             Concat(IntegerText(totals.atMaximum), " at the maximum size, ")));
  // Taken from the list's own count, which includes the users whose lines were cut.
  body = Concat(body, Concat(IntegerText(unmeasured.count), " not measured, "));
  body = Concat(body, Concat(ByteCountText(totals.bytes), " bytes in all\n"));
  const Text subject = Concat(Concat(Concat("Mail directories of ", spool), ": "),
                              Concat(IntegerText(totals.boxesDue), " due"));
  WriteMessage(out, run.mail.admin, subject, body);
}

void SetMboxRun(const MboxRun& settings) { run = settings; }

// The first rule that fails gives the answer, so a user with several obstacles is reported with
// one of them. Callers test only whether the text is empty.
Text WhyNoMessage(const UserSummary& user) {
  if (!user.boxDue || user.usageDue) return "no warning box due";
  // When identities are taken, a measurement made under another account than the user's own, or
  // under none, must not lead to mail for that user.
  if (run.identitiesTaken && !TextEquals(user.measuredAs, user.user)) {
    return Concat(Concat("measured as ", user.measuredAs), ", not as the account named like it");
  }
  if (!run.identitiesTaken && !TextEquals(user.user, run.callerLogin)) {
    return "not the caller's own login, and only the caller's is mailed without root";
  }
  Text name = LoginRefusal(user.user);
  if (name.Length() > 0) return name;
  if (IsRootAccount(user.user)) return "the account has uid 0";
  const Text address = AddressRefusal(AddressOf(run.mail.to, user.user));
  return address.Length() > 0 ? Concat("the address is refused: ", address) : Text();
}

// Fills the gap with empty texts, so outcomes may arrive in any order: noting index 3 first makes
// four elements. Noting an index again replaces its text.
void NoteMessage(std::uint32_t index, const Text& outcome) {
  while (outcomes.Count() <= index) outcomes.Add(Text());
  outcomes[index] = outcome;
}
