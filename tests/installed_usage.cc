// Starts an installed fendrako.exe without options, as a double click in
// Explorer starts it, reads the usage box back from its window (title and
// message text), presses OK and checks that the program ends with exit
// code 0. Exit code 0 when all holds; otherwise says what differed.
// Usage: installed_usage.exe PROGRAM   (runs in wine on an X server)
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/expected_usage.h"

namespace {

constexpr DWORD kTimeoutMilliseconds = 10000;

std::string WindowText(HWND window) {
  char text[4096] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK NoteWindow(HWND window, LPARAM parameter) {
  Search& search = *reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.processId || !IsWindowVisible(window)) return TRUE;
  search.found = window;
  return FALSE;
}

}  // namespace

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

  Search search = {process.dwProcessId, nullptr};
  const DWORD start = GetTickCount();
  while (search.found == nullptr && GetTickCount() - start < kTimeoutMilliseconds &&
         WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&search));
  }
  int failures = 0;
  if (search.found == nullptr) {
    std::fprintf(stderr, "no box within %lu ms\n", kTimeoutMilliseconds);
    ++failures;
  } else {
    const std::string title = WindowText(search.found);
    const HWND message = GetDlgItem(search.found, 0xFFFF);
    const std::string text = message != nullptr ? WindowText(message) : "";
    if (title != expected::kUsageTitle) {
      std::fprintf(stderr, "box title [%s]\n", title.c_str());
      ++failures;
    }
    if (text != expected::kUsageText) {
      std::fprintf(stderr, "box text [%s]\n", text.c_str());
      ++failures;
    }
    PostMessageA(GetDlgItem(search.found, IDOK), BM_CLICK, 0, 0);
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
