// Running out of memory. fendrako then goes on with empty Texts, as with
// every failure; the check stops instead, since its report would show values
// fendrako never had.
#pragma once

// The exit status: 71, a system resource ran out (EX_OSERR).
constexpr int kOutOfMemory = 71;

// One line on standard error, then the end of the process with kOutOfMemory;
// what standard output still holds unwritten is dropped.
[[noreturn]] void ExitOutOfMemory();

// ExitOutOfMemory once an allocation of a Text has failed.
void ExitIfMemoryRanOut();
