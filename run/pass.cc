/*
 * Gathers the inputs, then feeds them through the decision to the box, keeping no state here.
 */
#include "run/pass.h"

Inputs ReadInputs(const ProcessStart& start) {
  Inputs inputs;
  inputs.loginName = LoginName();
  inputs.pmuserValue = EnvironmentValue(start, "PMUSER");
  inputs.commandTail = CommandTail(start);
  return inputs;
}

void RunPass(const ProcessStart& start) { ShowDecision(Decide(ReadInputs(start))); }
