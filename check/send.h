// --send: the messages of --format=mbox submitted by this process, one at a
// time, each once its user's part is whole; standard output gets a line per
// message.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/explain/summary.h"
#include "check/options.h"
#include "check/workers/pool.h"

struct Outbox;

// Checks, before the first user, that messages can be submitted: the
// submission program (ProgramRefusal) and, as root, the --mail-as account.
// nullptr where they cannot, with one line on standard error and the exit
// status in *status.
Outbox* OpenOutbox(const CheckOptions& options, const TimeLimits& limits, int* status);
// Where the parts of the report go, to be submitted instead of written.
std::FILE* OutboxStream(Outbox* outbox);
// In name order, once user index's part is in the stream: submits its
// message where it has one, within the run's limit.
void SubmitUserPart(Outbox* outbox, std::uint32_t index, const UserSummary& user);
// Submits what the stream holds after the last user, the summary, even
// past the run's limit; ends the outbox. The exit status: status, or where
// some message was not sent kSomeNotSent, where none was kNoneSent.
int CloseOutbox(Outbox* outbox, int status);
