// Linux: the parts of --format=mbox go to a memory stream; as each user's
// part is whole the message it holds is submitted, never by a worker and
// never twice. Submissions run one at a time, each within the user's limit
// and what is left of the run's; after kFailuresInRow failures in a row no
// more are tried, since the mail server is down rather than one address
// refused.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "check/base/exit_status.h"
#include "check/base/memory.h"
#include "check/reports/mail.h"
#include "check/reports/output.h"
#include "check/reports/report_mbox.h"
#include "check/reports/visible.h"
#include "check/send.h"
#include "platform/submit-posix.h"
#include "text/number_text.h"

constexpr std::uint32_t kFailuresInRow = 10;

struct Outbox {
  MailOptions mail;
  Text program;
  Submitter submitter;
  TimeLimits limits;
  std::FILE* stream = nullptr;
  char* bytes = nullptr;  // what the stream was given since the last part
  std::size_t length = 0;
  std::size_t room = 0;
  std::uint32_t sent = 0;
  std::uint32_t notSent = 0;
  std::uint32_t failedInRow = 0;
  Text stopped;  // why no more messages are submitted; empty while they are
};

namespace {

ssize_t Keep(void* cookie, const char* bytes, std::size_t n) {
  Outbox& box = *static_cast<Outbox*>(cookie);
  if (box.length + n > box.room) {
    const std::size_t room = 2 * (box.length + n);
    char* grown = static_cast<char*>(std::realloc(box.bytes, room));
    if (grown == nullptr) ExitOutOfMemory();
    box.bytes = grown;
    box.room = room;
  }
  std::memcpy(box.bytes + box.length, bytes, n);
  box.length += n;
  return static_cast<ssize_t>(n);
}

// What the stream holds, taken out of it. The flush cannot fail: Keep takes
// every byte or ends the run.
Text TakePart(Outbox* box) {
  (void)std::fflush(box->stream);
  Text part(reinterpret_cast<const unsigned char*>(box->bytes),
            static_cast<std::uint32_t>(box->length));
  box->length = 0;
  return part;
}

Text WhyNotSent(const SubmitResult& result, std::uint64_t limit) {
  switch (result.kind) {
    case SubmitResult::Kind::kSent:
      return Text();
    case SubmitResult::Kind::kTimedOut:
      return Concat(
          Concat("the submission program was killed after ", IntegerText((limit + 999) / 1000)),
          " s");
    case SubmitResult::Kind::kSignal:
      return Concat("the submission program ended by signal ", IntegerText(result.code));
    case SubmitResult::Kind::kNotStarted:
      return "no process could be started for the submission";
    case SubmitResult::Kind::kExit:
      break;
  }
  Text status = Concat("the submission program exited with status ", IntegerText(result.code));
  if (result.lastLine.Length() == 0) return status;
  return Concat(Concat(status, ": \""), Concat(TerminalText(result.lastLine), "\""));
}

// The line of standard output for a message to address.
void SayOutcome(const Text& address, const Text& why, const char* what) {
  WriteQuoted(stdout, address);
  WriteText(stdout, what);
  WriteText(stdout, why.Length() > 0 ? Concat(": not sent: ", TerminalText(why)) : Text(": sent"));
  WriteText(stdout, "\n");
}

// Submits message to address within limit (milliseconds, 0 for none); why
// it was not sent, empty when it was.
Text SubmitTo(Outbox* box, const Text& address, const Text& envelope, const Text& message,
              std::uint64_t limit) {
  if (box->stopped.Length() > 0) return box->stopped;
  const NulTerminated program(box->program);
  const NulTerminated from(envelope);
  const NulTerminated to(address);
  const SubmitResult result =
      Submit(SubmitRequest{program.Get(), from.Get(), to.Get(), &message, &box->submitter, limit});
  Text why = WhyNotSent(result, limit);
  box->failedInRow = why.Length() > 0 ? box->failedInRow + 1 : 0;
  if (box->failedInRow == kFailuresInRow) {
    box->stopped = Concat(Concat("submitting stopped after ", IntegerText(kFailuresInRow)),
                          " failures in a row");
    Complain(Concat(box->stopped, ": no more messages are submitted in this run"));
  }
  return why;
}

// The one message of a part; false for a part that holds another number.
bool OnlyMessage(const Text& part, MboxMessage* message) {
  std::uint32_t at = 0;
  MboxMessage extra;
  return NextMboxMessage(part, &at, message) && !NextMboxMessage(part, &at, &extra);
}

// The envelope sender, as the options give it, whatever a part says.
Text Envelope(const Outbox& box) {
  return box.mail.envelopeFrom.Length() > 0 ? box.mail.envelopeFrom : box.mail.from;
}

void Count(Outbox* box, const Text& why) {
  if (why.Length() > 0) {
    ++box->notSent;
  } else {
    ++box->sent;
  }
}

}  // namespace

Outbox* OpenOutbox(const CheckOptions& options, const TimeLimits& limits, int* status) {
  const MailOptions& mail = options.mail;
  const Text program = mail.sendmail.Length() > 0 ? mail.sendmail : Text(kSendmail);
  Submitter submitter;
  const bool root = geteuid() == 0;
  *status = kBadUse;
  if (root && mail.mailAs.Length() == 0) {
    Complain(
        "--send run as root needs --mail-as ACCOUNT: the submission program never runs as "
        "root");
    return nullptr;
  }
  if (!root && mail.mailAs.Length() > 0) {
    Complain("--mail-as needs root: run by another user the submission program runs as that user");
    return nullptr;
  }
  if (root) {
    const NulTerminated name(mail.mailAs);
    const Text refused = SubmitterRefusal(name.Get(), &submitter);
    if (refused.Length() > 0) {
      Complain(Concat(Concat(Concat("--mail-as ", mail.mailAs), ": "), refused));
      return nullptr;
    }
    if (options.userGiven && !options.asCaller && TextEquals(options.user, mail.mailAs)) {
      Complain("--mail-as names the user measured, who could then trace the submission");
      std::free(submitter.groups);
      return nullptr;
    }
  }
  const NulTerminated path(program);
  const Text unusable = ProgramRefusal(path.Get());
  if (unusable.Length() > 0) {
    Complain(Concat(Concat(Concat("--sendmail ", program), ": "), unusable));
    std::free(submitter.groups);
    *status = kNoneSent;
    return nullptr;
  }
  static Outbox outbox;
  Outbox* box = &outbox;
  box->mail = mail;
  box->program = program;
  box->submitter = submitter;
  box->limits = limits;
  box->stream = fopencookie(box, "w", cookie_io_functions_t{nullptr, Keep, nullptr, nullptr});
  if (box->stream == nullptr) ExitOutOfMemory();
  return box;
}

std::FILE* OutboxStream(Outbox* box) { return box->stream; }

void SubmitUserPart(Outbox* box, std::uint32_t index, const UserSummary& user) {
  const Text part = TakePart(box);
  // The parent's own decision, whatever a worker wrote.
  if (part.Length() == 0 || WhyNoMessage(user).Length() > 0) return;
  const Text address = AddressOf(box->mail.to, user.user);
  const bool userIsSubmitter =
      TextEquals(user.user, box->mail.mailAs) || TextEquals(user.measuredAs, box->mail.mailAs);
  if (box->submitter.drop && userIsSubmitter && box->stopped.Length() == 0) {
    box->stopped = "the --mail-as account is a user of the spool, who could trace the submission";
    Complain(Concat(box->stopped, ": no more messages are submitted in this run"));
  }
  MboxMessage message;
  Text why = OnlyMessage(part, &message) ? Text() : Text("the user's part is no single message");
  std::uint64_t limit = std::uint64_t{box->limits.user} * 1000;
  if (box->limits.run > 0 && why.Length() == 0) {
    const std::uint64_t end = box->limits.runStart + std::uint64_t{box->limits.run} * 1000;
    const std::uint64_t now = RunClock();
    if (now >= end) why = "the run's time limit passed";
    if (now < end && (limit == 0 || end - now < limit)) limit = end - now;
  }
  if (why.Length() == 0) why = SubmitTo(box, address, Envelope(*box), message.message, limit);
  Count(box, why);
  SayOutcome(address, why, "");
  NoteMessage(index, why.Length() > 0 ? Concat("message not sent: ", why) : Text("message sent"));
}

int CloseOutbox(Outbox* box, int status) {
  const Text rest = TakePart(box);
  MboxMessage message;
  std::uint32_t at = 0;
  if (box->mail.admin.Length() > 0 && NextMboxMessage(rest, &at, &message)) {
    const Text why = SubmitTo(box, box->mail.admin, Envelope(*box), message.message,
                              std::uint64_t{box->limits.user} * 1000);
    Count(box, why);
    SayOutcome(box->mail.admin, why, " (the summary)");
  }
  (void)std::fclose(box->stream);  // emptied by TakePart: nothing left to write
  std::free(box->bytes);
  std::free(box->submitter.groups);
  box->stream = nullptr;
  box->bytes = nullptr;
  const std::uint32_t sent = box->sent;
  const std::uint32_t notSent = box->notSent;
  if (status == kBadUse || status == kOutOfMemory || status == kOutputFailed) return status;
  if (notSent > 0) return sent > 0 ? kSomeNotSent : kNoneSent;
  return status;
}
