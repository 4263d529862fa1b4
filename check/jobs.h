// Measuring the users of --each-user several at a time, the report still
// written in the users' order, each user within its time limit.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/summary.h"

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
    kGarbled,    // the worker sent what is no record of a user
    kNoWorker,   // no worker could be started for it
  };
  Kind kind = Kind::kUserLimit;
  std::uint32_t code = 0;  // the limit's seconds, the signal or the exit status
};

// The summary's mark of a user the interruption stopped: kUser or kRun for
// a time limit, kNone where the worker ended.
TimeLimit LimitOf(const Interruption& interruption);

struct UserTask {
  void* context;
  // Measures user index and writes its part of the report to chunk; its
  // summary. Sets turn->held when another opener held one of the user's
  // files, which may have been a worker measuring at the same time. May run
  // in a worker process.
  UserSummary (*measure)(void* context, std::uint32_t index, std::FILE* chunk, Turn* turn);
  // Writes the part of user index, not measured because of why, to chunk;
  // its summary. In this process.
  UserSummary (*interrupted)(void* context, std::uint32_t index, const Interruption& why,
                             std::FILE* chunk);
  // In this process, in index order, once the user's part is written to out.
  void (*measured)(void* context, std::uint32_t index, UserSummary&& summary);
};

// Time limits in seconds, 0 for none. Natively a user past its limit is
// stopped (its worker killed) and reported through interrupted; on Windows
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
// is reported through interrupted; the others go on. False when out could
// not be written (ferror), the report ending after the last user written.
bool MeasureUsers(std::uint32_t count, std::uint32_t jobs, const TimeLimits& limits,
                  const UserTask& task, std::FILE* out);

// The same in this process, one user after the other, without limits.
bool MeasureUsersInTurn(std::uint32_t count, const UserTask& task, std::FILE* out);
