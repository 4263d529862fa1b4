#include "warn/warn.h"

#include "run/notice.h"
#include "text/mask.h"

Text WarningText(double maximumSize, double usedSize) {
  Text message = Concat("Your mailbox is limited to ", FormatWithMask("###.#", maximumSize));
  message = Concat(message, "  Mbytes. You have used ");
  message = Concat(message, FormatWithMask("###.#", usedSize));
  return Concat(message, " Mbytes!");
}

void WarnIfNeeded(double usedSize, double warningSize, double maximumSize) {
  if (warningSize > usedSize) return;
  ShowNotice(WarningText(maximumSize, usedSize), 0, "Your mail directory needs clearing");
}
