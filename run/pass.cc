#include "run/pass.h"

#include "run/usage.h"
#include "text/fields.h"

void RunPass(const ProcessStart& start) {
  Run run;
  run.loginName = LoginName();
  run.pmuserValue = EnvironmentValue(start, "PMUSER");
  run.commandTail = CommandTail(start);
  run.fieldCount = CountFields(run.commandTail, "-");
  if (run.fieldCount < 2) {
    ShowUsage();
    return;
  }
}
