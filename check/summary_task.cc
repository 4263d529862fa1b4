/*
 * Both directions go through check/summary.cc, so one unpacks what the other packs.
 */
#include "check/summary_task.h"

Text SummaryTask::SummaryAsBytes() { return SummaryBytes(summary); }

bool SummaryTask::SummaryFromBytes(const unsigned char* bytes, std::uint32_t length) {
  return ReadSummaryBytes(bytes, length, &summary);
}
