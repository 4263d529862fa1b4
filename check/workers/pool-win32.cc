// Windows: one user after the other, without time limits.
#include "check/workers/pool.h"

std::uint64_t RunClock() { return 0; }

bool RunPool(std::uint32_t count, std::uint32_t, const TimeLimits&, UserTask& task,
             std::FILE* out) {
  return RunInThisProcess(count, task, out);
}
