#include "check/base/memory.h"

#include <cstdio>
#include <cstdlib>

#include "check/base/exit_status.h"
#include "text/text.h"

void ExitOutOfMemory() {
  // Standard error is unbuffered: the line needs no memory. Nothing is
  // left to do where it cannot be written.
  (void)std::fputs("fendrako-check: out of memory: no report, it would be wrong\n", stderr);
  std::_Exit(kOutOfMemory);
}

void ExitIfMemoryRanOut() {
  if (TextMemoryRanOut()) ExitOutOfMemory();
}
