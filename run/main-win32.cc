// Entry of the Windows GUI program: no console, no window of its own.
#include <windows.h>

#include "platform/win32.h"
#include "run/pass.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RunPass(TakeProcessStart());
  win::ExitProcess(0);
}
