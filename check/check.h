// fendrako-check: shows why fendrako would or would not show its box.
#pragma once

#include "check/options.h"
#include "run/process_inputs.h"
#include "text/text.h"

// Writes the report for the options and the tail of start to standard
// output; progress of --each-user goes to standard error when
// progressShown. The exit status.
int RunCheck(const CheckOptions& options, const ProcessStart& start, bool progressShown);

// A bad option: its one-line message where the format's reader looks for it
// (standard error, or the plugin's line); the exit status.
int RefuseOptions(const OptionReader& reader);
