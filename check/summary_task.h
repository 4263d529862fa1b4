// A task of the pool whose users' summaries are the run's UserSummary
// records: the summary of the user at hand is kept here, and crosses from a
// worker to the run as SummaryBytes.
#pragma once

#include <cstdint>

#include "check/explain/summary.h"
#include "check/workers/pool.h"
#include "text/text.h"

class SummaryTask : public UserTask {
 public:
  Text SummaryAsBytes() final;
  bool SummaryFromBytes(const unsigned char* bytes, std::uint32_t length) final;

  UserSummary summary;  // of the user at hand; once the pool is done, of the last

 protected:
  ~SummaryTask() = default;
};
