// What the POSIX process calls add to win32.h: the start that main makes
// before the first call, and how argv, environ and the account database are
// brought into the forms of the Win32 process calls.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/win32.h"

namespace win {

// Keeps argv for GetCommandLineA, and keeps a failing write of the box (a
// closed pipe, a file past its size limit) from ending the process by a
// signal; call once, first thing in main.
void SetProcessArguments(int argc, char** argv);

// The command line for argv: the program's name, then each further argument
// after one blank. A plain name (not empty, no byte up to 32 and no double
// quote) stands as it is; any other goes in double quotes without its own
// double quotes, so that no part of it reaches the command tail. malloc'd;
// nullptr when memory runs out.
char* JoinCommandLine(char* const* argv, int argc);

// The environment block for entries: each non-empty entry with its NUL, then
// the empty entry that ends the block. malloc'd; nullptr when memory runs out.
char* JoinEnvironment(char* const* entries);

// GetUserNameA for the account uid: asks the account database with room
// bytes of scratch, and with twice as many while it answers that they are
// too few.
bool AccountName(uid_t uid, std::size_t room, char* buffer, Dword* size);

}  // namespace win
