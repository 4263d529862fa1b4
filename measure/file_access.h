// Opening one file for a moment to learn its size, and the one guarded way in
// which the program makes every file-system request.
#pragma once

#include "platform/win32.h"
#include "text/text.h"

// Makes one file-system request with the platform's critical-error boxes
// switched off for its length; returns the thread's last-error value the
// request left, which is 0 when it succeeded. Requests that return a handle
// are judged by that handle instead.
template <typename Request>
win::Dword GuardedSystemCall(Request&& request) {
  const unsigned keptMode = win::SetErrorMode(win::kFailCriticalErrors | win::kNoOpenFileErrorBox);
  win::SetLastError(0);
  request();
  const win::Dword lastError = win::GetLastError();
  win::SetErrorMode(keptMode);
  return lastError;
}

// A file opened by OpenForSize; an invalid handle is no open file.
struct OpenFile {
  win::Handle handle = win::InvalidHandle();
  bool isDisk = false;  // the platform reports a disk file
};

// A full name as the platform receives it: its first 255 bytes,
// NUL-terminated. Held on the stack, since every listed file comes through.
struct CutName {
  char bytes[256];
  std::uint32_t length;
  bool wasCut;         // the full name had more bytes
  bool holdsWildcard;  // "*" or "?" among the bytes kept
};

// The full names of the files of one directory: the directory part is cut
// and searched for wildcards once, and each file's name is then appended in
// place.
struct FullNames {
  CutName name;  // the directory part, then the name last appended
  std::uint32_t directoryLength;
  bool directoryCut;
  bool directoryWildcard;
};
// Full names that start with directoryPart.
FullNames FullNamesIn(const Text& directoryPart);
// The full name of name[0, length) (NUL-terminated; holdsWildcard when "*"
// or "?" is among its bytes) in names' directory, cut as the open cuts a
// full name: the same bytes as cutting Concat(directoryPart, name). It
// lives in names until the next call.
const CutName& FullNameOf(FullNames& names, const char* name, std::uint32_t length,
                          bool holdsWildcard);

// The existing file of fullName (cut to 255 bytes), opened without sharing;
// no open file when it is refused, and for a name holding "*" or "?".
OpenFile OpenForSize(const Text& fullName);
// The same for a name already cut.
OpenFile OpenForSize(const CutName& name);
// The size in bytes; 0 for no open file, a file that is not a disk file, and
// a size that cannot be had.
double FileSize(const OpenFile& file);
// Closes the file; nothing for no open file.
void CloseFile(const OpenFile& file);
