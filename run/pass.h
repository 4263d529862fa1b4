// The single pass from process start to exit.
#pragma once

#include "run/decision.h"
#include "run/process_inputs.h"

// LoginName, EnvironmentValue("PMUSER") and CommandTail, in this order.
Inputs ReadInputs(const ProcessStart& start);

// ReadInputs, Decide, ShowDecision. Returns when the pass is over; the caller
// ends the process with code 0.
void RunPass(const ProcessStart& start);
