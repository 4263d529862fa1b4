// Starts an installed fendrako.exe without options, as a double click in
// Explorer starts it, reads the usage box back from its window (title and
// message text), presses OK and checks that the program ends with exit
// code 0. Exit code 0 when all holds; otherwise says what differed.
// Usage: installed_usage.exe PROGRAM   (runs in wine on an X server)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/expected_usage.h"
#include "tests/win32_box.h"

constexpr DWORD kTimeoutMilliseconds = 10000;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: installed_usage PROGRAM\n");
    return 2;
  }
  std::string commandLine = std::string("\"") + argv[1] + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }

  HWND window = nullptr;
  const DWORD start = GetTickCount();
  while (window == nullptr && GetTickCount() - start < kTimeoutMilliseconds &&
         WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    const std::vector<HWND> windows = win32_box::VisibleWindowsOf(process.dwProcessId);
    if (!windows.empty()) window = windows.front();
  }
  int failures = 0;
  if (window == nullptr) {
    std::fprintf(stderr, "no box within %lu ms\n", kTimeoutMilliseconds);
    ++failures;
  } else {
    const win32_box::Box box = win32_box::ReadBox(window);
    if (box.title != expected::kUsageTitle) {
      std::fprintf(stderr, "box title [%s]\n", box.title.c_str());
      ++failures;
    }
    if (box.text != expected::kUsageText) {
      std::fprintf(stderr, "box text [%s]\n", box.text.c_str());
      ++failures;
    }
    PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
  }

  DWORD code = 1;
  if (WaitForSingleObject(process.hProcess, kTimeoutMilliseconds) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "still running after OK\n");
    TerminateProcess(process.hProcess, 1);
    ++failures;
  } else if (GetExitCodeProcess(process.hProcess, &code) && code != 0) {
    std::fprintf(stderr, "exit code %lu\n", code);
    ++failures;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (failures == 0) std::printf("%s: the usage box, closed by OK\n", argv[1]);
  return failures == 0 ? 0 : 1;
}
