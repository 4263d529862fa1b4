// The reports as one JSON document: strict, UTF-8, nothing summarised.
#pragma once

#include <cstdio>

#include "check/each_user.h"
#include "check/explain.h"

void WriteJsonReport(std::FILE* out, const Explanation& explanation);
// {"directory", "listed", "users": [...], "boxes", "bytes"}; each user is the
// object of WriteJsonReport with "user" in front.
void WriteJsonEachUserReport(std::FILE* out, const EachUser& all);
