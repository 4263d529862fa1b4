#include "check/summary.h"

UserSummary SummarizeUser(const Text& user, const Explanation& explanation) {
  UserSummary summary;
  summary.user = user;
  summary.usageDue = explanation.decision.usageDue;
  summary.listed = explanation.listed;
  summary.listingRefusal = explanation.listingRefusal;
  summary.files = explanation.filesCounted;
  summary.bytes = explanation.bytes;
  summary.usedSize = explanation.decision.usedSize;
  summary.warningSize = explanation.decision.settings.warningSize;
  summary.maximumSize = explanation.decision.settings.maximumSize;
  summary.boxDue = explanation.decision.boxDue;
  return summary;
}
