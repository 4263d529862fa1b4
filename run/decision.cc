/*
 * Decide works in one pass where each step feeds the next: the field count decides whether to go
 * on, the settings name the directory to measure, and the measured size is held against the
 * warning size.
 */
#include "run/decision.h"

#include "measure/directory.h"
#include "run/usage.h"
#include "text/fields.h"
#include "warn/warn.h"

Decision Decide(const Inputs& inputs, const FieldObserver* observer) {
  Decision decision;
  decision.fieldCount = CountFields(inputs.commandTail, "-");
  // Returning here leaves settings and usedSize at their initial values.
  if (decision.fieldCount < 2) {
    decision.usageDue = true;
    decision.boxDue = true;
    decision.boxTitle = kUsageTitle;
    decision.boxText = UsageText();
    return decision;
  }
  decision.settings = InterpretOptions(inputs.commandTail, decision.fieldCount, inputs.loginName,
                                       inputs.pmuserValue, observer);
  // A power of two: the quotient is exact.
  decision.usedSize = MeasureDirectory(decision.settings.mailDirectoryPath) / 1048576.0;
  // usedSize keeps its fraction here: 1,572,864 bytes count as 1.5.
  decision.boxDue = WarningDue(decision.usedSize, decision.settings.warningSize);
  if (decision.boxDue) {
    decision.boxTitle = kWarningTitle;
    decision.boxText = WarningText(decision.settings.maximumSize, decision.usedSize);
  }
  return decision;
}
