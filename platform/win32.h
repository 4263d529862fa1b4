// The Win32 calls fendrako makes, and nothing else. The build picks one
// backend: platform-win32.cc forwards to the real ANSI API, platform-posix.cc
// gives each call the same meaning on Linux.
#pragma once

#include <cstdint>

namespace win {

using Dword = std::uint32_t;
using Handle = void*;

// INVALID_HANDLE_VALUE.
inline Handle InvalidHandle() { return reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1)); }

// The process command line as one NUL-terminated string, program name first.
char* GetCommandLineA();
// The environment: NAME=value entries, each NUL-terminated, ended by an empty entry.
char* GetEnvironmentStringsA();
// Account name of the process into buffer; *size is the capacity in, the
// length with its NUL out. Fails (false) when the name does not fit.
bool GetUserNameA(char* buffer, Dword* size);
// A modal box with no owner; returns the button pressed.
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type);
void Sleep(Dword milliseconds);
[[noreturn]] void ExitProcess(unsigned exitCode);

}  // namespace win
