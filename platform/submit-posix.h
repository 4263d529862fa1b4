// Linux: one message handed to a submission program (sendmail's interface)
// in a child process, which as root drops to a given account for good
// before the program runs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "text/text.h"

// The account the submission program runs as.
struct Submitter {
  bool drop = false;  // false: the caller's own identity (not root)
  uid_t user = 0;
  gid_t group = 0;
  gid_t* groups = nullptr;  // primary and supplementary, malloc'd
  int groupCount = 0;
};

// Looks up the account named name into *submitter; why it cannot submit
// (none such, uid 0, nobody, the database failing) otherwise, empty when it
// can.
Text SubmitterRefusal(const char* name, Submitter* submitter);

// Why program cannot be the submission program: not a regular file, not
// owned by root (or, run by another user, by that user), writable by group
// or others, or not executable. Empty when it can.
Text ProgramRefusal(const char* program);

struct SubmitRequest {
  const char* program;
  const char* envelope;   // -f: the envelope sender
  const char* recipient;  // the one address, after --
  const Text* message;    // on the program's standard input
  const Submitter* submitter;
  std::uint64_t limit;  // milliseconds, 0 for none
};

struct SubmitResult {
  enum class Kind : std::uint8_t {
    kSent,        // the program exited with 0
    kExit,        // with another status (code)
    kSignal,      // by a signal (code)
    kTimedOut,    // killed at the limit
    kNotStarted,  // no process could be made
  };
  Kind kind = Kind::kNotStarted;
  int code = 0;
  Text lastLine;  // the last line the program wrote to standard output or error
};

// Runs "program -i -f envelope -- recipient" with message on its standard
// input, its output taken, in a clean environment (a PATH alone) from /, no
// other descriptor open, with the submitter's identity taken for good
// (setgroups, setresgid, setresuid, read back) where it drops; a child
// whose identity reads back otherwise never runs the program. Killed at
// the limit.
SubmitResult Submit(const SubmitRequest& request);
