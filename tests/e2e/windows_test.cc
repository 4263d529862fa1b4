// Starts fendrako.exe on every end-to-end case, as Windows starts a program:
// CreateProcessA with the exact command line, in the root of a drive that
// holds only the case's fixture. Reads the box back from its window, presses
// OK and checks how the process ends. Runs in wine on an X server (see
// wine-session.sh); drive R: is the session's scratch directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "run/process_inputs.h"
#include "tests/e2e/cases.h"
#include "tests/win32_box.h"

namespace e2e {
namespace {

using win32_box::Box;

const char* const kDriveRoot = "R:\\";
constexpr DWORD kTimeoutMilliseconds = 10000;

// A unix path as wine sees it, on drive Z:.
std::string OnDriveZ(const char* path) {
  std::string windowsPath = std::string("Z:") + path;
  for (char& c : windowsPath) {
    if (c == '/') c = '\\';
  }
  return windowsPath;
}

std::string ProgramPath() { return OnDriveZ(FENDRAKO_PROGRAM); }

// The program gets the same name: wine takes it from the USER of the unix
// process that started the suite, whatever the environment block says.
std::string LoginName() {
  char name[256] = {};
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? name : "";
}

// Visits every entry of directory (with its trailing "\") but "." and "..".
template <typename Visit>
void ForEachEntry(const std::string& directory, Visit visit) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((directory + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") visit(directory + name, entry);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

void RemoveContents(const std::string& directory) {
  ForEachEntry(directory, [](const std::string& path, const WIN32_FIND_DATAA& entry) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveContents(path + "\\");
      RemoveDirectoryA(path.c_str());
    } else {
      DeleteFileA(path.c_str());
    }
  });
}

// What a write would change: every entry below the drive's root with its
// attributes, size and time of last writing.
using Snapshot = std::map<std::string, std::tuple<DWORD, DWORD, DWORD, DWORD, DWORD>>;

void AddToSnapshot(const std::string& directory, Snapshot& snapshot) {
  ForEachEntry(directory, [&snapshot](const std::string& path, const WIN32_FIND_DATAA& entry) {
    snapshot[path] = {entry.dwFileAttributes, entry.nFileSizeHigh, entry.nFileSizeLow,
                      entry.ftLastWriteTime.dwHighDateTime, entry.ftLastWriteTime.dwLowDateTime};
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) AddToSnapshot(path + "\\", snapshot);
  });
}

Snapshot TakeSnapshot() {
  Snapshot snapshot;
  AddToSnapshot(kDriveRoot, snapshot);
  return snapshot;
}

// Runs a command line to its end; its exit code, or -1 when it did not start.
long RunToEnd(std::string commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

// Hidden, system and read-only through the system's own attrib command, one
// switch per run: wine's attrib keeps only the last of several.
void SetAttributes(const std::string& path, unsigned flags) {
  const std::pair<unsigned, const char*> switches[] = {
      {kHidden, "+H"}, {kSystem, "+S"}, {kReadOnly, "+R"}};
  for (const auto& [flag, on] : switches) {
    if (flags & flag) {
      EXPECT_EQ(RunToEnd(std::string("attrib.exe ") + on + " \"" + path + "\""), 0) << path;
    }
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  EXPECT_EQ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0, (flags & kHidden) != 0) << path;
  EXPECT_EQ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0, (flags & kSystem) != 0) << path;
  EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, (flags & kReadOnly) != 0) << path;
}

void MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('\\', 3); slash != std::string::npos;
       slash = path.find('\\', slash + 1)) {
    CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
  }
}

// Makes the fixture in the drive's root; gives the handles that hold files open.
std::vector<HANDLE> MakeFixture(const Case& c, const std::string& login) {
  std::vector<HANDLE> held;
  for (const Entry& entry : c.fixture) {
    const std::string path = kDriveRoot + WithLoginName(entry.path, login);
    MakeParents(path);
    if (entry.flags & kDirectory) {
      EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path << ": " << GetLastError();
      continue;
    }
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
    if (file == INVALID_HANDLE_VALUE) continue;
    LARGE_INTEGER size;
    size.QuadPart = static_cast<LONGLONG>(entry.size);
    EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file)) << path;
    CloseHandle(file);
    SetAttributes(path, entry.flags);
    if (entry.flags & kHeldOpen) {
      const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
      EXPECT_NE(holder, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
      held.push_back(holder);
    }
  }
  return held;
}

bool SameName(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.c_str(),
                        static_cast<int>(name.size()), name.c_str(),
                        static_cast<int>(name.size())) == CSTR_EQUAL;
}

// This process's environment without PMUSER, then the case's variables, as
// one block of NUL-terminated entries ended by an empty one.
std::string EnvironmentBlock(const Case& c) {
  std::vector<std::string> names = {"PMUSER"};
  for (const Variable& v : c.environment) names.push_back(v.name);
  std::string block;
  char* const strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
    bool dropped = false;
    for (const std::string& name : names) dropped = dropped || SameName(entry, name);
    if (!dropped) block += std::string(entry) + '\0';
  }
  FreeEnvironmentStringsA(strings);
  for (const Variable& v : c.environment) block += std::string(v.name) + "=" + v.value + '\0';
  return block + '\0';
}

struct Outcome {
  bool started = false;
  bool ended = false;  // by itself, within the time limit
  DWORD exitCode = 0;
  std::vector<Box> boxes;  // every window the program showed, in order
};

// Starts the program and answers each window it shows with OK (or closes
// it when it has no OK button) until the process ends.
Outcome RunProgram(const Case& c) {
  Outcome outcome;
  std::string commandLine = c.commandLine;
  std::string environment = EnvironmentBlock(c);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  outcome.started = CreateProcessA(ProgramPath().c_str(), commandLine.data(), nullptr, nullptr,
                                   FALSE, 0, environment.data(), kDriveRoot, &startup, &process);
  if (!outcome.started) return outcome;

  std::vector<HWND> answered;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kTimeoutMilliseconds) {
    if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
      outcome.ended = true;
      break;
    }
    for (HWND window : win32_box::VisibleWindowsOf(process.dwProcessId)) {
      bool known = false;
      for (HWND old : answered) known = known || old == window;
      if (known) continue;
      answered.push_back(window);
      outcome.boxes.push_back(win32_box::ReadBox(window));
      const HWND ok = GetDlgItem(window, IDOK);
      if (ok != nullptr) {
        PostMessageA(ok, BM_CLICK, 0, 0);
      } else {
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
    }
  }
  if (!outcome.ended) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &outcome.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

// A console program's run: its exit code and both output streams.
struct Console {
  bool started = false;
  DWORD exitCode = 0;
  std::string out;
  std::string err;
};

std::string ReadToEnd(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

// fendrako-check with arguments (its options, then the tail), in the root of
// the scratch drive, standard output and error read back through pipes.
Console RunCheck(const std::string& arguments, const Case& c) {
  Console console;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherited, 0)) return console;
  if (!CreatePipe(&errRead, &errWrite, &inherited, 0)) return console;
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::string commandLine = "fendrako-check.exe " + arguments;
  std::string environment = EnvironmentBlock(c);
  PROCESS_INFORMATION process;
  console.started =
      CreateProcessA(OnDriveZ(FENDRAKO_CHECK_PROGRAM).c_str(), commandLine.data(), nullptr, nullptr,
                     TRUE, 0, environment.data(), kDriveRoot, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nothing);
  if (console.started) {
    console.out = ReadToEnd(outRead);
    console.err = ReadToEnd(errRead);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &console.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return console;
}

class WindowsProgram : public testing::TestWithParam<Case> {};

TEST_P(WindowsProgram, ShowsTheDueBoxAndWritesNothing) {
  const Case& c = GetParam();
  ASSERT_NE(GetFileAttributesA(kDriveRoot), INVALID_FILE_ATTRIBUTES)
      << "drive R: is missing: run through tests/e2e/wine-session.sh";
  RemoveContents(kDriveRoot);
  const std::vector<HANDLE> held = MakeFixture(c, LoginName());
  const Snapshot before = TakeSnapshot();

  const Outcome outcome = RunProgram(c);
  // fendrako-check on the tail fendrako saw, while the same files are held;
  // what it decided is kept for check_equality.py.
  const std::string results = OnDriveZ(FENDRAKO_CHECK_RESULTS);
  ForgetCheckResult(results, c);
  const Console check = RunCheck(std::string("--json -- ") + CommandTailStart(c.commandLine), c);

  for (HANDLE handle : held) CloseHandle(handle);
  ASSERT_TRUE(check.started) << "fendrako-check: " << GetLastError();
  KeepCheckResult(results, c, check.out, static_cast<int>(check.exitCode), check.err);
  ASSERT_TRUE(outcome.started) << ProgramPath() << ": " << GetLastError();
  EXPECT_TRUE(outcome.ended) << "still running after " << kTimeoutMilliseconds << " ms";
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(TakeSnapshot(), before) << "fendrako or fendrako-check changed the directory";

  if (c.boxTitle == nullptr) {
    EXPECT_TRUE(outcome.boxes.empty()) << "a box titled [" << outcome.boxes[0].title << "]";
    return;
  }
  ASSERT_EQ(outcome.boxes.size(), 1u) << "one box is due";
  const Box& box = outcome.boxes[0];
  EXPECT_EQ(box.windowClass, "#32770");
  EXPECT_EQ(box.title, c.boxTitle);
  EXPECT_EQ(box.text, c.boxText);
  EXPECT_FALSE(box.owned) << "the box has an owner window";
  EXPECT_EQ(box.buttons, 1);
  EXPECT_EQ(box.buttonId, IDOK);
  EXPECT_EQ(box.buttonText, "OK");
  EXPECT_FALSE(box.icon) << "the box shows an icon";
}

// The suite runs in a 32-bit prefix and in a 64-bit one, where the 32-bit
// programs run under WoW64 as on 64-bit Windows; E2E_WOW64 says which is
// meant, so that a prefix made with the wrong architecture cannot pass
// unnoticed.
TEST(WinePrefix, HasTheArchitectureTheSuiteWasStartedFor) {
  char expected[8] = {};
  ASSERT_GT(GetEnvironmentVariableA("E2E_WOW64", expected, sizeof expected), 0u)
      << "E2E_WOW64 must be 0 (32-bit prefix) or 1 (64-bit prefix)";
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64)) << GetLastError();
  EXPECT_EQ(wow64 ? "1" : "0", std::string(expected));
}

// The report, one line per user, and the exit statuses, read back from the
// console of the Windows program.
TEST(WindowsCheck, ReportsOnItsConsole) {
  ASSERT_NE(GetFileAttributesA(kDriveRoot), INVALID_FILE_ATTRIBUTES)
      << "drive R: is missing: run through tests/e2e/wine-session.sh";
  RemoveContents(kDriveRoot);
  const Case fixture{"users",
                     "",
                     {},
                     {{"MAIL\\jsmith\\inbox", 10 * 1048576, kFile},
                      {"MAIL\\jsmith\\d.dat", 2 * 1048576, kHidden},
                      {"MAIL\\bob\\x", 3 * 1048576, kFile},
                      {"MAIL\\old\\x", 9 * 1048576, kFile},
                      {"MAIL\\loose.dat", 1, kFile}},
                     false,
                     false,
                     nullptr,
                     nullptr};
  MakeFixture(fixture, "jsmith");
  SetAttributes("R:\\MAIL\\old", kHidden);

  const Console one = RunCheck("--user jsmith -PMAIL\\~U -S20 -W5", fixture);
  EXPECT_EQ(one.exitCode, 1u) << one.out << one.err;
  EXPECT_NE(one.out.find("Path: \"MAIL\\jsmith\""), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("10485760  \"inbox\""), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("\"d.dat\"  hidden"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("Decision: warning size 5 <= used size 10: the box shows."),
            std::string::npos)
      << one.out;
  EXPECT_EQ(one.err, "");

  const Console all = RunCheck("--each-user MAIL -PMAIL\\~U -S20 -W5", fixture);
  EXPECT_EQ(all.exitCode, 1u) << all.err;
  const std::size_t jsmith = all.out.find("jsmith");
  const std::size_t bob = all.out.find("bob");
  EXPECT_TRUE(jsmith != std::string::npos && bob != std::string::npos && jsmith < bob) << all.out;
  EXPECT_EQ(all.out.find("old"), std::string::npos) << "a hidden directory is no user\n" << all.out;
  EXPECT_NE(all.out.find("2 users, 1 box due, 13631488 bytes in all"), std::string::npos)
      << all.out;
  EXPECT_EQ(all.err, "") << "progress shown where standard error is no console";

  EXPECT_EQ(RunCheck("--user jsmith -PMAIL\\~U -S20 -W15", fixture).exitCode, 0u);
  EXPECT_EQ(RunCheck("-Pnothere -W1", fixture).exitCode, 2u);
  EXPECT_EQ(RunCheck("--each-user nothere -Px", fixture).exitCode, 2u);
  const Console bad = RunCheck("--bogus -Px", fixture);
  EXPECT_EQ(bad.exitCode, 64u);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("'--bogus'"), std::string::npos) << bad.err;

  // The formats for scripts and monitoring; the plugin reports a bad option
  // as UNKNOWN on standard output.
  const struct {
    const char* arguments;
    unsigned exitCode;
    const char* out;
  } formats[] = {
      {"--format=tsv --each-user MAIL -PMAIL\\~U -S20 -W5", 1,
       "jsmith\t1\t10485760\t10\t5\t20\tyes\t"},
      {"--format=prometheus --user bob -PMAIL\\~U -W5", 0,
       "fendrako_used_bytes{user=\"bob\"} 3145728"},
      {"--format=nagios --each-user MAIL -PMAIL\\~U -S10 -W5", 2,
       "FENDRAKO CRITICAL - 2 users, 1 box due, 1 at the maximum"},
      {"--format=nagios --bogus", 3, "FENDRAKO UNKNOWN - unknown option '--bogus'"},
  };
  for (const auto& format : formats) {
    const Console shown = RunCheck(format.arguments, fixture);
    EXPECT_EQ(shown.exitCode, format.exitCode) << format.arguments << "\n" << shown.out;
    EXPECT_NE(shown.out.find(format.out), std::string::npos) << format.arguments << "\n"
                                                             << shown.out;
    // Lines end in LF alone, the same bytes as on Linux.
    EXPECT_EQ(shown.out.find('\r'), std::string::npos) << format.arguments;
  }
  // The report for people keeps the console's CR LF.
  EXPECT_NE(all.out.find("\r\n"), std::string::npos) << all.out;
  RemoveContents(kDriveRoot);
}

// The warning by mail, previewed: the caller's own message as on Linux,
// none for another user, and no sending.
TEST(WindowsCheck, PreviewsTheCallersMailAndSendsNone) {
  ASSERT_NE(GetFileAttributesA(kDriveRoot), INVALID_FILE_ATTRIBUTES)
      << "drive R: is missing: run through tests/e2e/wine-session.sh";
  RemoveContents(kDriveRoot);
  const Case fixture{"mail",
                     "",
                     {},
                     {{"MAIL\\jsmith\\inbox", 10 * 1048576, kFile},
                      {"MAIL\\jsmith\\sent", 2 * 1048576, kFile},
                      {"MAIL\\bob\\x", 9 * 1048576, kFile}},
                     false,
                     false,
                     nullptr,
                     nullptr};
  MakeFixture(fixture, "jsmith");
  const std::string mail = "--format=mbox --mail-to %u@example.org --mail-from quota@example.org ";
  const Console preview = RunCheck(mail + "--each-user MAIL -PMAIL\\~U -S20 -W5", fixture);
  EXPECT_EQ(preview.exitCode, 1u) << preview.err;
  EXPECT_EQ(preview.out.rfind("From quota@example.org ", 0), 0u) << preview.out;
  for (const char* line :
       {"\nTo: jsmith@example.org\n", "\nSubject: Your mail directory needs clearing\n",
        "\nContent-Transfer-Encoding: 7bit\n", "\nAuto-Submitted: auto-generated\n",
        "\n\nYour mailbox is limited to  20.0  Mbytes. You have used  12.0 Mbytes!\n",
        "\n        10485760  \"inbox\"\n         2097152  \"sent\"\n",
        "\n2 files, 12582912 bytes in all\n\n"}) {
    EXPECT_NE(preview.out.find(line), std::string::npos) << line << "\n" << preview.out;
  }
  EXPECT_EQ(preview.out.find("bob@"), std::string::npos) << preview.out;
  EXPECT_EQ(preview.out.find('\r'), std::string::npos);
  EXPECT_NE(preview.err.find("no message to \"bob\""), std::string::npos) << preview.err;

  const Console send = RunCheck(mail + "--send --user jsmith -PMAIL\\~U -W5", fixture);
  EXPECT_EQ(send.exitCode, 64u);
  EXPECT_EQ(send.out, "");
  EXPECT_NE(send.err.find("Linux only"), std::string::npos) << send.err;
  RemoveContents(kDriveRoot);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsProgram, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace e2e
