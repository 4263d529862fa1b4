// Windows: one user after the other.
#include "check/jobs.h"

bool MeasureUsers(std::uint32_t count, std::uint32_t, const UserTask& task, std::FILE* out) {
  return MeasureUsersInTurn(count, task, out);
}
