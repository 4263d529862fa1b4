#include "check/workers/pool.h"

TimeLimit LimitOf(const Interruption& interruption) {
  switch (interruption.kind) {
    case Interruption::Kind::kUserLimit:
      return TimeLimit::kUser;
    case Interruption::Kind::kRunLimit:
      return TimeLimit::kRun;
    default:
      return TimeLimit::kNone;
  }
}

bool MeasureUsersInTurn(std::uint32_t count, const UserTask& task, std::FILE* out) {
  for (std::uint32_t i = 0; i < count; ++i) {
    Turn turn;
    task.measured(task.context, i, task.measure(task.context, i, out, &turn));
    if (std::ferror(out)) return false;
  }
  return true;
}
