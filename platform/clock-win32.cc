// Windows: the performance counter, which a change of the system time
// leaves alone.
#include <windows.h>

#include "platform/clock.h"

double RunningSeconds() {
  LARGE_INTEGER now;
  LARGE_INTEGER frequency;
  if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&frequency)) return 0.0;
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}
