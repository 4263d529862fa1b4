// fendrako-check: shows why fendrako would or would not show its box.
#pragma once

#include "check/options.h"
#include "run/process_inputs.h"
#include "text/text.h"

// Exit statuses.
constexpr int kNoBoxDue = 0;
constexpr int kBoxDue = 1;     // for the login, or for any user
constexpr int kNotListed = 2;  // the directory cannot be listed
constexpr int kBadUse = 64;    // the check's own options

// Writes the report for the options and the tail of start to standard
// output; progress of --each-user goes to standard error when
// progressShown. The exit status.
int RunCheck(const CheckOptions& options, const ProcessStart& start, bool progressShown);

// A bad option: its one-line message on standard error; kBadUse.
int RefuseOptions(const OptionReader& reader);
