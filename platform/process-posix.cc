// POSIX backend for the process calls of win32.h, with the meaning fendrako
// relies on: the command line, the environment, the account, the box and the exit.
#include "platform/process-posix.h"

#include <pwd.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dialog-gtk.h"
#include "platform/scratch-posix.h"
#include "platform/win32.h"

extern char** environ;

namespace win {
namespace {

int argumentCount = 0;
char** arguments = nullptr;

constexpr std::size_t kFirstAccountRoom = 4096;
constexpr std::size_t kMostAccountRoom = std::size_t{1} << 20;
constexpr char kEnterPrompt[] = "Press Enter to close.\n";

bool IsPlainName(const char* name) {
  if (*name == '\0') return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; ++p) {
    if (*p <= ' ' || *p == '"') return false;
  }
  return true;
}

// Gives up at the first failure (a closed pipe, a full device): the box is
// then not seen, and the run goes on as after any box.
void WriteAll(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t written = write(fd, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}

// The OK button: Enter on the terminal, or its end.
void WaitForEnter() {
  char c;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') return;
  }
}

}  // namespace

char* JoinCommandLine(char* const* argv, int argc) {
  std::size_t room = 1;
  for (int i = 0; i < argc; ++i) room += std::strlen(argv[i]) + 3;
  char* line = static_cast<char*>(std::malloc(room));
  if (line == nullptr) return nullptr;
  char* out = line;
  for (int i = 0; i < argc; ++i) {
    const bool quoted = i == 0 && !IsPlainName(argv[i]);
    if (i > 0) *out++ = ' ';
    if (quoted) *out++ = '"';
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      if (!quoted || *p != '"') *out++ = *p;
    }
    if (quoted) *out++ = '"';
  }
  *out = '\0';
  return line;
}

char* JoinEnvironment(char* const* entries) {
  std::size_t room = 1;
  for (char* const* entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    room += std::strlen(*entry) + 1;
  }
  char* block = static_cast<char*>(std::malloc(room));
  if (block == nullptr) return nullptr;
  char* out = block;
  for (char* const* entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    // An empty entry would end the block early.
    const std::size_t n = std::strlen(*entry);
    if (n == 0) continue;
    std::memcpy(out, *entry, n + 1);
    out += n + 1;
  }
  *out = '\0';
  return block;
}

bool AccountName(uid_t uid, std::size_t room, char* buffer, Dword* size) {
  posix_layer::Scratch scratch;
  passwd entry;
  passwd* found = nullptr;
  const int error = posix_layer::LookUpWithScratch(
      &scratch, room, kMostAccountRoom,
      [&](char* bytes, std::size_t n) { return getpwuid_r(uid, &entry, bytes, n, &found); });
  bool copied = false;
  if (error == 0 && found != nullptr) {
    const std::size_t needed = std::strlen(found->pw_name) + 1;
    copied = needed <= *size;
    if (copied) std::memcpy(buffer, found->pw_name, needed);
    *size = static_cast<Dword>(needed);
  }
  std::free(scratch.bytes);
  return copied;
}

void SetProcessArguments(int argc, char** argv) {
  argumentCount = argc;
  arguments = argv;
  // The box on a closed pipe, a full device or past the file size limit is
  // simply not seen; the run still ends with its exit code 0.
  // signal fails only for a signal number that is none.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
}

char* GetCommandLineA() {
  static char* commandLine = JoinCommandLine(arguments, argumentCount);
  static char empty[1] = {'\0'};
  return commandLine != nullptr ? commandLine : empty;
}

char* GetEnvironmentStringsA() {
  static char* block = JoinEnvironment(environ);
  static char empty[2] = {'\0', '\0'};
  return block != nullptr ? block : empty;
}

bool GetUserNameA(char* buffer, Dword* size) {
  return AccountName(geteuid(), kFirstAccountRoom, buffer, size);
}

// A desktop dialog where a display and GTK can be had. Otherwise the box on
// standard output: title, line end, text with CR LF as line ends.
int MessageBoxA(void*, const char* text, const char* caption, unsigned) {
  if (desktop::ShowDialog(text, caption)) return 1;  // IDOK
  const std::size_t titleLength = std::strlen(caption);
  const std::size_t textLength = std::strlen(text);
  char* out = static_cast<char*>(std::malloc(titleLength + textLength + 2));
  if (out != nullptr) {
    std::size_t n = 0;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): bytes to write, no C string
    std::memcpy(out, caption, titleLength);
    n += titleLength;
    out[n++] = '\n';
    for (std::size_t i = 0; i < textLength; ++i) {
      if (text[i] == '\r' && text[i + 1] == '\n') continue;
      out[n++] = text[i];
    }
    if (out[n - 1] != '\n') out[n++] = '\n';
    WriteAll(STDOUT_FILENO, out, n);
    std::free(out);
  }
  // Someone at a terminal is told how to close the box.
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    WriteAll(STDOUT_FILENO, kEnterPrompt, sizeof kEnterPrompt - 1);
    WaitForEnter();
  }
  return 1;  // IDOK
}

void Sleep(Dword milliseconds) {
  timespec rest{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

void ExitProcess(unsigned exitCode) { std::_Exit(static_cast<int>(exitCode)); }

}  // namespace win
