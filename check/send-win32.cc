// Windows: the messages are previewed (--format=mbox), never sent.
#include "check/base/exit_status.h"
#include "check/reports/output.h"
#include "check/send.h"

// Refuses to open an outbox, giving nullptr and kBadUse; the other functions only complete the
// interface of send.h, and CloseOutbox hands the exit status back unchanged.
struct Outbox {};

Outbox* OpenOutbox(const CheckOptions&, const TimeLimits&, int* status) {
  Complain("--send: mail is sent on Linux only; --format=mbox writes the messages");
  *status = kBadUse;
  return nullptr;
}

std::FILE* OutboxStream(Outbox*) { return nullptr; }
void SubmitUserPart(Outbox*, std::uint32_t, const UserSummary&) {}
int CloseOutbox(Outbox*, int status) { return status; }
