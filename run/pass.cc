#include "run/pass.h"

#include "measure/directory.h"
#include "run/options.h"
#include "run/usage.h"
#include "text/fields.h"
#include "warn/warn.h"

bool InterpretAndMeasure(Run* run) {
  run->fieldCount = CountFields(run->commandTail, "-");
  if (run->fieldCount < 2) return false;
  run->settings =
      InterpretOptions(run->commandTail, run->fieldCount, run->loginName, run->pmuserValue);
  // A power of two: the quotient is exact.
  run->usedSize = MeasureDirectory(run->settings.mailDirectoryPath) / 1048576.0;
  return true;
}

void RunPass(const ProcessStart& start) {
  Run run;
  run.loginName = LoginName();
  run.pmuserValue = EnvironmentValue(start, "PMUSER");
  run.commandTail = CommandTail(start);
  if (!InterpretAndMeasure(&run)) {
    ShowUsage();
    return;
  }
  WarnIfNeeded(run.usedSize, run.settings.warningSize, run.settings.maximumSize);
}
