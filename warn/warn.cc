/*
 * Builds the mailbox warning's text and, separately, decides from unrounded sizes whether it is
 * due.
 */
#include "warn/warn.h"

#include "text/mask.h"

Text WarningText(double maximumSize, double usedSize) {
  Text message = Concat("Your mailbox is limited to ", FormatWithMask("###.#", maximumSize));
  message = Concat(message, "  Mbytes. You have used ");
  message = Concat(message, FormatWithMask("###.#", usedSize));
  return Concat(message, " Mbytes!");
}

// A NaN in either size makes this true, whereas usedSize >= warningSize would give false.
bool WarningDue(double usedSize, double warningSize) { return !(warningSize > usedSize); }
