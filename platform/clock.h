// A clock for how long the check's runs take.
#pragma once

// Seconds on a clock that only runs forward, from a start of its own:
// only differences mean anything.
double RunningSeconds();
