// The users of a spool: every subdirectory, or link to one, that is neither
// hidden nor system, its name the login name.
#pragma once

#include "check/base/list.h"
#include "check/base/order.h"
#include "check/reports/report.h"
#include "check/workers/pool.h"
#include "platform/spool.h"
#include "text/text.h"

// The users of head->directory, in name order; the listing's outcome in
// *head and the directory's name on disk in *onDisk.
List<SpoolEntry> ListUsers(EachUserHead* head, Text* onDisk);

// The same within the run's limit of limits: natively in a worker process
// where that limit applies, so that this process touches nothing of a spool
// that may hang on a mount that never answers; why the listing did not end
// (InterruptionReason) in *stopped, where it did not, head->listed then
// false.
List<SpoolEntry> ListUsersWithin(const TimeLimits& limits, EachUserHead* head, Text* onDisk,
                                 Text* stopped);
