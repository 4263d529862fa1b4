// What the POSIX backend needs from main before the first Win32 call.
#pragma once

namespace win {

// Keeps argv for GetCommandLineA; call once, first thing in main.
void SetProcessArguments(int argc, char** argv);

}  // namespace win
