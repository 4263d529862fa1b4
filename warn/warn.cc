#include "warn/warn.h"

#include "run/notice.h"
#include "text/mask.h"

Text WarningText(double maximumSize, double usedSize) {
  Text message = Concat("Your mailbox is limited to ", FormatWithMask("###.#", maximumSize));
  message = Concat(message, "  Mbytes. You have used ");
  message = Concat(message, FormatWithMask("###.#", usedSize));
  return Concat(message, " Mbytes!");
}

bool WarningDue(double usedSize, double warningSize) { return !(warningSize > usedSize); }

void WarnIfNeeded(double usedSize, double warningSize, double maximumSize) {
  if (!WarningDue(usedSize, warningSize)) return;
  ShowNotice(WarningText(maximumSize, usedSize), 0, kWarningTitle);
}
