// The single pass from process start to exit.
#pragma once

#include <cstdint>

#include "run/options.h"
#include "run/process_inputs.h"
#include "text/text.h"

// The run's variables; an option that never occurs leaves its initial value.
struct Run {
  Text loginName;
  Text pmuserValue;
  Text commandTail;
  std::int32_t fieldCount = 0;
  Settings settings;      // mail directory path, maximum size, warning size
  double usedSize = 0.0;  // megabytes of 1,048,576 bytes, never rounded
};

// The steps after the inputs (login name, PMUSER value, command tail): the
// field count, then, when the tail holds a "-", the settings and the used
// size. False when the tail holds none and the usage box is due instead.
bool InterpretAndMeasure(Run* run);

// Reads the inputs, then shows the usage box or does the job. Returns when
// the pass is over; the caller ends the process with code 0.
void RunPass(const ProcessStart& start);
