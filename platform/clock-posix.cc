// POSIX: the monotonic clock, which a change of the system time leaves alone.
#include <time.h>

#include "platform/clock.h"

double RunningSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
