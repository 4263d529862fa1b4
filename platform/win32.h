// The Win32 calls fendrako makes, and nothing else. The build picks one
// backend: the -win32 files forward to the real ANSI API, the -posix files
// give each call the same meaning on Linux.
#pragma once

#include <cstdint>

namespace win {

using Dword = std::uint32_t;
using Handle = void*;

// INVALID_HANDLE_VALUE.
// NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a number the pointer holds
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

// The file calls. process-win32.cc and process-posix.cc keep the process
// calls above; files-win32.cc gives these on Windows, and on Linux
// listing-posix.cc the listing, open-posix.cc the open, size and close, and
// errors-posix.cc the error mode and last-error value.

// File attribute bits of a listed entry.
constexpr Dword kAttributeHidden = 0x2;
constexpr Dword kAttributeSystem = 0x4;
constexpr Dword kAttributeDirectory = 0x10;
constexpr Dword kAttributeNormal = 0x80;
constexpr Dword kAttributeReparsePoint = 0x400;  // a symbolic link or junction

// Access rights, disposition and the answers of GetFileType.
constexpr Dword kGenericRead = 0x80000000;
constexpr Dword kGenericWrite = 0x40000000;
constexpr Dword kOpenExisting = 3;
constexpr Dword kFileTypeUnknown = 0;
constexpr Dword kFileTypeDisk = 1;
constexpr Dword kFileTypeChar = 2;
constexpr Dword kFileTypePipe = 3;

// Error-mode flags: no critical-error box, no box for a file that cannot be found.
constexpr unsigned kFailCriticalErrors = 0x0001;
constexpr unsigned kNoOpenFileErrorBox = 0x8000;

// Last-error values.
constexpr Dword kErrorFileNotFound = 2;
constexpr Dword kErrorPathNotFound = 3;
constexpr Dword kErrorAccessDenied = 5;
constexpr Dword kErrorInvalidHandle = 6;
constexpr Dword kErrorNoMoreFiles = 18;
constexpr Dword kErrorNotReady = 21;
constexpr Dword kErrorGeneralFailure = 31;
constexpr Dword kErrorSharingViolation = 32;
constexpr Dword kErrorLockViolation = 33;
constexpr Dword kErrorBadNetworkPath = 53;
constexpr Dword kErrorInvalidName = 123;
constexpr Dword kErrorDirectoryNameInvalid = 267;
constexpr Dword kErrorCantAccessFile = 1920;  // a reparse point the system will not follow

// The parts of a listed entry the program reads.
struct FindData {
  Dword attributes;
  const char* name;        // the bare name, NUL-terminated; the listing's until its next fetch
                           // or its end
  Dword nameLength;        // its bytes before the NUL, so that no reader scans it again
  bool nameHoldsWildcard;  // "*" or "?" among them, which only a listing on POSIX gives, or
                           // Windows for a character the code page lacks
  char nameRoom[260];      // where a backend whose listing keeps no name of its own copies it
};

// Starts a listing of the entries matching pattern (a directory, then a
// wildcard mask) with the first one in *entry; InvalidHandle() when none.
Handle FindFirstFileA(const char* pattern, FindData* entry);
// The listing's next entry into *entry; false with kErrorNoMoreFiles at its end.
bool FindNextFileA(Handle search, FindData* entry);
bool FindClose(Handle search);
// Opens an existing file; InvalidHandle() when refused. shareMode 0 keeps
// every other opener out while the handle lives.
Handle CreateFileA(const char* name, Dword access, Dword shareMode, void* security,
                   Dword disposition, Dword attributes, Handle templateFile);
// One of the kFileType values.
Dword GetFileType(Handle file);
// The size's low 32 bits; the high 32 bits into *high.
Dword GetFileSize(Handle file, Dword* high);
bool CloseHandle(Handle object);
// Sets the process error mode; returns the one it replaces.
unsigned SetErrorMode(unsigned mode);
// The calling thread's last-error value.
void SetLastError(Dword error);
Dword GetLastError();

}  // namespace win
