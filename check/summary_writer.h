// The formats written from one UserSummary per user (tsv, prometheus,
// nagios): begun once, given each user in the order measured, ended once.
// What a user's record writes depends on that record alone, so the rows of
// users measured apart come out the same.
#pragma once

#include <cstdio>

#include "check/summary.h"

struct SummaryWriter {
  void* state;
  void (*begin)(void* state, std::FILE* out);
  void (*user)(void* state, std::FILE* out, const UserSummary& user);
  void (*end)(void* state, std::FILE* out);
};
