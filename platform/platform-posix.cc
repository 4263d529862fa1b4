// POSIX backend: the Win32 calls of win32.h with the meaning fendrako relies on.
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dialog-gtk.h"
#include "platform/posix-start.h"
#include "platform/win32.h"

extern char** environ;

namespace win {
namespace {

int argumentCount = 0;
char** arguments = nullptr;

// Room for the strings, with extraEach more bytes for each, and one more.
std::size_t RoomFor(char* const* strings, int count, std::size_t extraEach) {
  std::size_t room = 1;
  for (int i = 0; i < count; ++i) room += std::strlen(strings[i]) + extraEach;
  return room;
}

// argv[0], in double quotes when it holds a blank, then each further
// argument after one blank; nullptr when memory runs out.
char* JoinCommandLine(char* const* argv, int argc) {
  char* line = static_cast<char*>(std::malloc(RoomFor(argv, argc, 3)));
  if (line == nullptr) return nullptr;
  char* out = line;
  for (int i = 0; i < argc; ++i) {
    const std::size_t n = std::strlen(argv[i]);
    const bool quote = i == 0 && std::memchr(argv[i], ' ', n) != nullptr;
    if (i > 0) *out++ = ' ';
    if (quote) *out++ = '"';
    std::memcpy(out, argv[i], n);
    out += n;
    if (quote) *out++ = '"';
  }
  *out = '\0';
  return line;
}

// Each entry with its NUL, then the empty entry that ends the block; nullptr
// when memory runs out.
char* JoinEnvironment(char* const* entries) {
  int count = 0;
  while (entries != nullptr && entries[count] != nullptr) ++count;
  char* block = static_cast<char*>(std::malloc(RoomFor(entries, count, 1)));
  if (block == nullptr) return nullptr;
  char* out = block;
  for (int i = 0; i < count; ++i) {
    const std::size_t n = std::strlen(entries[i]) + 1;
    std::memcpy(out, entries[i], n);
    out += n;
  }
  *out = '\0';
  return block;
}

bool WriteAll(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t written = write(fd, bytes, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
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

void SetProcessArguments(int argc, char** argv) {
  argumentCount = argc;
  arguments = argv;
}

// argv[0], quoted when it holds a blank, then each argument after one blank.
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
  char scratch[4096];
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, scratch, sizeof scratch, &found) != 0 || found == nullptr) {
    return false;
  }
  const std::size_t needed = std::strlen(found->pw_name) + 1;
  if (needed > *size) {
    *size = static_cast<Dword>(needed);
    return false;
  }
  std::memcpy(buffer, found->pw_name, needed);
  *size = static_cast<Dword>(needed);
  return true;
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
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) WaitForEnter();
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
