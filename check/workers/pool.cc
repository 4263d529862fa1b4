/*
 * Measures users one by one in the calling process.
 */
#include "check/workers/pool.h"

bool RunInThisProcess(std::uint32_t count, UserTask& task, std::FILE* out) {
  for (std::uint32_t i = 0; i < count; ++i) {
    Turn turn;
    task.Measure(i, out, &turn);
    task.Pass(i);
    // Checked after Pass, so the failing user is passed too.
    if (std::ferror(out)) return false;
  }
  return true;
}
