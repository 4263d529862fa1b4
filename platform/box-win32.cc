// Win32 backend of the box and its pause, apart from the other process calls:
// a program that shows no box does not import them.
#include <windows.h>

#include "platform/win32.h"

namespace win {

int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type) {
  return ::MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

void Sleep(Dword milliseconds) { ::Sleep(milliseconds); }

}  // namespace win
