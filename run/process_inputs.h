// The three inputs the run takes from its process: the command tail, an
// environment value and the login name.
#pragma once

#include <cstdint>

#include "text/text.h"

// Taken once when the process starts and never changed.
struct ProcessStart {
  const char* commandTailStart;  // inside the command line, up to its NUL
  const char* environmentBlock;  // NAME=value entries ended by an empty one
};

// GetCommandLineA and GetEnvironmentStringsA, once each.
ProcessStart TakeProcessStart();

// Where the command tail begins in a command line: past the program's name
// and the blanks after it. '"a"b c' gives "b c"; ' prog -Px' gives
// "prog -Px"; "prog\t-Px" gives "\t-Px".
const char* CommandTailStart(const char* commandLine);

// The bytes from the tail start to the command line's NUL, unchanged.
Text CommandTail(const ProcessStart& start);

// The value of the first entry whose name matches name's first word (ASCII
// letters in either case) and is followed by "=", a blank or the entry's end;
// empty when none does. "PMUSER==x=y" gives "=x=y".
Text EnvironmentValueIn(const char* block, const Text& name);
Text EnvironmentValue(const ProcessStart& start, const Text& name);

// The most bytes of a login name: the account's name is asked for with room
// for 32, the NUL included.
inline constexpr std::uint32_t kLongestLoginName = 31;

// The account name of the process; empty when it has 32 bytes or more or
// cannot be had.
Text LoginName();
// What LoginName gives for an account named accountName: the name, or empty
// when it is longer than kLongestLoginName.
Text LoginNameOf(const Text& accountName);
