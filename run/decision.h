// What fendrako decides for its inputs, apart from showing it: fendrako
// shows the decision's box, fendrako-check reports how it came about.
#pragma once

#include <cstdint>

#include "run/options.h"
#include "text/text.h"

// What the pass takes from its process.
struct Inputs {
  Text loginName;
  Text pmuserValue;
  Text commandTail;
};

// The decision and what it rests on. A setting that was never read keeps its
// initial value.
struct Decision {
  std::int32_t fieldCount = 0;
  bool usageDue = false;  // the tail holds no "-": the usage box, nothing read or measured
  Settings settings;      // mail directory path, maximum size, warning size
  double usedSize = 0.0;  // megabytes of 1,048,576 bytes, never rounded
  bool boxDue = false;    // the usage box, or the warning box as WarningDue decides
  Text boxTitle;
  Text boxText;
};

// The steps after the inputs: the field count; then either the usage box, or
// the settings, the used size and the warning. observer, when given, is told
// of every field the options read.
Decision Decide(const Inputs& inputs, const FieldObserver* observer = nullptr);

// The box of the decision, when one is due; returns once it is closed. In
// run/notice.cc, with the box, which fendrako-check does not link.
void ShowDecision(const Decision& decision);
