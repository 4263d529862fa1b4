// Win32 backend for the file calls: each goes straight to the ANSI API.
#include <windows.h>

#include <cstring>

#include "platform/listed-directory.h"
#include "platform/win32.h"

namespace win {
namespace {

void CopyEntry(const WIN32_FIND_DATAA& found, FindData* entry) {
  entry->attributes = found.dwFileAttributes;
  // The memcpy below takes its length from the destination; equal sizes keep it from reading past
  // the end of cFileName.
  static_assert(sizeof entry->nameRoom == sizeof found.cFileName, "names of MAX_PATH bytes");
  std::memcpy(entry->nameRoom, found.cFileName, sizeof entry->nameRoom);
  // The name points into the entry's own room, so it lasts until the entry is filled again.
  entry->name = entry->nameRoom;
  entry->nameLength = static_cast<Dword>(std::strlen(entry->nameRoom));
  // Looks for the two wildcard characters, so a reader of the entry can tell such a name without
  // scanning it.
  entry->nameHoldsWildcard = std::strpbrk(entry->nameRoom, "*?") != nullptr;
}

}  // namespace

Handle FindFirstFileA(const char* pattern, FindData* entry) {
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(pattern, &found);
  // After a failure the entry is left as it was, and the reason is in the last error.
  if (search != INVALID_HANDLE_VALUE) CopyEntry(found, entry);
  return search;
}

bool FindNextFileA(Handle search, FindData* entry) {
  WIN32_FIND_DATAA found;
  const BOOL ok = ::FindNextFileA(search, &found);
  // At the end of the listing the entry keeps the previous match.
  if (ok) CopyEntry(found, entry);
  return ok != 0;
}

bool FindClose(Handle search) { return ::FindClose(search) != 0; }

Handle CreateFileA(const char* name, Dword access, Dword shareMode, void* security,
                   Dword disposition, Dword attributes, Handle templateFile) {
  return ::CreateFileA(name, access, shareMode, static_cast<SECURITY_ATTRIBUTES*>(security),
                       disposition, attributes, templateFile);
}

Dword GetFileType(Handle file) { return ::GetFileType(file); }

Dword GetFileSize(Handle file, Dword* high) {
  // The high half is always fetched into a local, so callers may pass null for it. A file of 4 GiB
  // and 5 bytes gives high 1 and low 5; with null, only the 5 is seen.
  DWORD highPart = 0;
  const DWORD low = ::GetFileSize(file, &highPart);
  if (high != nullptr) *high = highPart;
  return low;
}

bool CloseHandle(Handle object) { return ::CloseHandle(object) != 0; }

unsigned SetErrorMode(unsigned mode) { return ::SetErrorMode(mode); }

void SetLastError(Dword error) { ::SetLastError(error); }

Dword GetLastError() { return ::GetLastError(); }

}  // namespace win

// Windows names the directory as the pattern did.
Text ListedDirectoryOnDisk() { return Text(); }
