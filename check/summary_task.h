// The run's side of the pool: tasks whose users' summaries are UserSummary
// records, and whom they tell of each user once its part is written.
#pragma once

#include <cstdint>

#include "check/explain/summary.h"
#include "check/workers/pool.h"
#include "text/text.h"

// Told of each user in name order, in the run's process, once the user's
// part of the report is written: count users in all.
class UserWritten {
 public:
  virtual void Written(std::uint32_t index, std::uint32_t count, const UserSummary& user) = 0;

 protected:
  ~UserWritten() = default;
};

// A task whose summary of the user at hand is kept here, and crosses from a
// worker to the run as SummaryBytes.
class SummaryTask : public UserTask {
 public:
  Text SummaryAsBytes() final;
  bool SummaryFromBytes(const unsigned char* bytes, std::uint32_t length) final;

  UserSummary summary;  // of the user at hand; once the pool is done, of the last

 protected:
  ~SummaryTask() = default;
};
