#include "check/summary.h"

UserSummary SummarizeUser(const Text& user, const Explanation& explanation) {
  UserSummary summary;
  summary.user = user;
  summary.usageDue = explanation.usageDue;
  summary.listed = explanation.listed;
  summary.listingRefusal = explanation.listingRefusal;
  summary.files = explanation.filesCounted;
  summary.bytes = explanation.bytes;
  summary.usedSize = explanation.usedSize;
  summary.warningSize = explanation.settings.warningSize;
  summary.maximumSize = explanation.settings.maximumSize;
  summary.boxDue = explanation.boxDue;
  return summary;
}
