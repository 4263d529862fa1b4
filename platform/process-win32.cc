// Win32 backend: each call goes straight to the ANSI API.
#include <windows.h>

// The ANSI export is named GetEnvironmentStrings; the headers alias the A name to it.
#undef GetEnvironmentStringsA

#include "platform/win32.h"

namespace win {

char* GetCommandLineA() { return ::GetCommandLineA(); }

char* GetEnvironmentStringsA() { return ::GetEnvironmentStrings(); }

bool GetUserNameA(char* buffer, Dword* size) {
  DWORD capacity = *size;
  const BOOL ok = ::GetUserNameA(buffer, &capacity);
  *size = capacity;
  return ok != 0;
}

void ExitProcess(unsigned exitCode) { ::ExitProcess(exitCode); }

}  // namespace win
