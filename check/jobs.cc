/*
 * Measures users one by one until a write to out fails.
 */
#include "check/jobs.h"

bool MeasureUsersInTurn(std::uint32_t count, const UserTask& task, std::FILE* out) {
  for (std::uint32_t i = 0; i < count; ++i) {
    bool held = false;
    task.measured(task.context, i, task.measure(task.context, i, out, &held));
    // Checked after measured, which therefore still receives the failing user's summary.
    if (std::ferror(out)) return false;
  }
  return true;
}
