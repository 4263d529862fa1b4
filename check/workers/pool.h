// Measuring the users of --each-user several at a time, the report still
// written in the users' order, each user within its time limit. The pool
// carries each user's part of the report and the bytes of its summary from
// the process that measured the user to this one, reading neither.
#pragma once

#include <cstdint>
#include <cstdio>

#include "text/text.h"

// What a user's measurement learns of the other measurements, and is told.
struct Turn {
  // Set by the measurement: another opener held one of its files.
  bool held = false;
  // Told to the measurement: its files were held and it could not be
  // measured alone, since a killed measuring process that has not ended may
  // hold them.
  bool aloneRefused = false;
};

// Why a user was not measured although it was to be.
struct Interruption {
  enum class Kind : std::uint8_t {
    kUserLimit,  // its own time limit passed: the worker was killed
    kRunLimit,   // the run's time limit passed
    kSignal,     // the worker measuring it ended by a signal (code)
    kExit,       // the worker ended with an exit status (code) before sending it
    kGarbled,    // the worker sent what is no record of a user, or no summary
    kNoWorker,   // no worker could be started for it
  };
  Kind kind = Kind::kUserLimit;
  std::uint32_t code = 0;  // the limit's seconds, the signal or the exit status
};

// What the pool does for each user: the run's side of it. For each user, in
// index order, the pool ends with Pass in this process; before it, Measure
// ran in this process, or Measure and SummaryAsBytes in a worker and then
// SummaryFromBytes here, or Interrupted ran here.
class UserTask {
 public:
  // Measures user index, writes its part of the report to part and keeps
  // its summary. Sets turn->held when another opener held one of the user's
  // files, which may have been a worker measuring at the same time. May run
  // in a worker process.
  virtual void Measure(std::uint32_t index, std::FILE* part, Turn* turn) = 0;
  // The summary Measure kept, as bytes for this process; empty where they
  // cannot be made. In a worker.
  virtual Text SummaryAsBytes() = 0;
  // Keeps the summary of bytes that a worker's SummaryAsBytes gave; false
  // for bytes that are none, whose user is then not measured. In this
  // process, before the user's part is written.
  virtual bool SummaryFromBytes(const unsigned char* bytes, std::uint32_t length) = 0;
  // Writes the part of user index, not measured because of why, to part and
  // keeps its summary. In this process.
  virtual void Interrupted(std::uint32_t index, const Interruption& why, std::FILE* part) = 0;
  // Passes on the summary kept of user index, whose part is now written to
  // out. In this process, in index order.
  virtual void Pass(std::uint32_t index) = 0;

 protected:
  ~UserTask() = default;
};

// Time limits in seconds, 0 for none. Natively a user past its limit is
// stopped (its worker killed) and reported through Interrupted; on Windows
// the users are measured without limits.
struct TimeLimits {
  std::uint32_t user = 0;      // each user's measurement
  std::uint32_t run = 0;       // every user's, counted from runStart
  std::uint64_t runStart = 0;  // RunClock() at the start of the run
};

// Milliseconds of a clock that only goes forward (0 where the users are
// measured without limits).
std::uint64_t RunClock();

// Runs task for the users 0 to count - 1, jobs at a time in worker
// processes where the platform has them (one user at a time elsewhere, and
// in this process where no limit applies and jobs is 1), and writes each
// user's part to out in index order: the parts one job would write, since a
// user whose files were held is measured again while no other user is. A
// user that passes its limit, whose worker ends before the user's part is
// whole, and once the run's limit has passed every user not yet measured,
// is reported through Interrupted; the others go on. False when out could
// not be written (ferror), the report ending after the last user written.
bool RunPool(std::uint32_t count, std::uint32_t jobs, const TimeLimits& limits, UserTask& task,
             std::FILE* out);

// The same in this process, one user after the other, without limits.
bool RunInThisProcess(std::uint32_t count, UserTask& task, std::FILE* out);
