// Measuring the users of --each-user several at a time, the report still
// written in the users' order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/summary.h"

struct UserTask {
  void* context;
  // Measures user index and writes its part of the report to chunk; its
  // summary. Sets *held when another opener held one of the user's files,
  // which may have been a worker measuring at the same time. May run in a
  // worker process.
  UserSummary (*measure)(void* context, std::uint32_t index, std::FILE* chunk, bool* held);
  // In this process, in index order, once the user's part is written to out.
  void (*measured)(void* context, std::uint32_t index, UserSummary&& summary);
};

// Runs task for the users 0 to count - 1, jobs at a time in worker
// processes where the platform has them (one user at a time elsewhere), and
// writes each user's part to out in index order: the parts one job would
// write, since a user whose files were held is measured again while no
// other user is. False when a worker failed, the report ending after the
// last user written.
bool MeasureUsers(std::uint32_t count, std::uint32_t jobs, const UserTask& task, std::FILE* out);

// The same in this process, one user after the other.
bool MeasureUsersInTurn(std::uint32_t count, const UserTask& task, std::FILE* out);
