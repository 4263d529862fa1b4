// The report of one login without --each-user: the caller's own, or
// --user NAME's.
#pragma once

#include <cstdio>

#include "check/explain/summary.h"
#include "check/measure_as.h"
#include "check/reports/report.h"
#include "check/summary_task.h"
#include "check/workers/pool.h"
#include "text/text.h"

struct LoginRequest {
  bool userGiven = false;  // --user NAME
  Text user;               // NAME; else the caller's login name is measured
  Text pmuserValue;
  Text tail;
  Measurer measurer = Measurer::kCaller;  // kCaller or kGivenAccount
  TimeLimits limits;     // past them the login is reported as timed out, not measured
  LoginReport report{};  // its sources, allEntries and checkOptionInTail; out is the part's
};

// Measures the login as one user of the pool, so that the time limits apply
// to it as to each user of --each-user, writes its report through writer to
// out and tells written (where given) once it is there; its summary in
// *summary. False when out could not be written.
bool WriteLoginReport(const LoginRequest& request, const ReportWriter& writer, std::FILE* out,
                      UserWritten* written, UserSummary* summary);
