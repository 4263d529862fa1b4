// Running out of memory. fendrako then goes on with empty Texts, as with
// every failure; the check stops instead, since its report would show values
// fendrako never had.
#pragma once

// One line on standard error, then the end of the process with kOutOfMemory
// (exit_status.h);
// what standard output still holds unwritten is dropped.
[[noreturn]] void ExitOutOfMemory();

// ExitOutOfMemory once an allocation of a Text has failed.
void ExitIfMemoryRanOut();
