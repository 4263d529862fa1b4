// What the POSIX backend needs from main before the first Win32 call.
#pragma once

namespace win {

// Keeps argv for GetCommandLineA, and keeps a failing write of the box (a
// closed pipe, a file past its size limit) from ending the process by a
// signal; call once, first thing in main.
void SetProcessArguments(int argc, char** argv);

}  // namespace win
