/*
 * Sets up, holds, reads back and removes real files through Win32 calls. Walk drives both Snapshot
 * and the destructor of TemporaryDirectory, which relies on its order to empty a directory before
 * removing it. Those two and MakeDirectory use the long path form with the wide calls, since test
 * trees may be deeper than MAX_PATH; the other helpers pass the path as given to the ANSI calls.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "measure/directory.h"
#include "tests/support/test_directory.h"

const char kSeparator = '\\';

TemporaryDirectory::TemporaryDirectory() {
  char base[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof base, base);
  // When the buffer is too small, GetTempPathA returns the size it needs, so a length that does
  // not fit means base holds no path. A path it does give ends in a backslash.
  if (length == 0 || length >= sizeof base) return;
  // The process id keeps test programs running at once apart, and the attempt number steps past
  // leftovers. CreateDirectoryA fails on an existing name, so success means a fresh directory;
  // after 1000 failures path stays empty.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = std::string(base) + "measure-" +
                                  std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(attempt);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      path = candidate;
      return;
    }
  }
}

namespace {

// The "\\?\" form of a path, which reaches names longer than MAX_PATH.
std::wstring LongForm(const std::string& path) {
  // The prefix turns off path normalization, so the path must be absolute and use backslashes
  // only.
  const std::wstring wide(path.begin(), path.end());  // the tests' paths are ASCII
  return L"\\\\?\\" + wide;
}

// Calls visit(relative name, entry) for every entry under directory, depth first.
template <typename Visit>
bool Walk(const std::wstring& directory, const std::wstring& relative, Visit&& visit) {
  // False when a listing in the tree could not be started; the rest is still walked.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    // Following these two would walk the same directory or its parent without end.
    if (name == L"." || name == L"..") continue;
    const std::wstring relativeName = relative.empty() ? name : relative + L"\\" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // The recursive call stands before ok, so that an earlier failure does not skip this
      // subtree. It has closed its own search by the time visit sees the directory, which can then
      // be removed.
      ok = Walk(directory + L"\\" + name, relativeName, visit) && ok;
    }
    visit(directory + L"\\" + name, relativeName, found);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return ok;
}

}  // namespace

// The program's listing stays open until the next one starts, and a directory
// with an open search cannot be removed: a refused listing ends it. Read-only
// files cannot be deleted until the attribute is cleared.
TemporaryDirectory::~TemporaryDirectory() {
  if (path.empty()) return;
  FirstEntryName(Text((path + "\\missing\\*.*").c_str()));
  Walk(LongForm(path), L"",
       [](const std::wstring& full, const std::wstring&, const WIN32_FIND_DATAW& found) {
         SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
         if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
           RemoveDirectoryW(full.c_str());
         } else {
           DeleteFileW(full.c_str());
         }
       });
  // Walk visits what is under the directory but not the directory itself, so it goes last.
  RemoveDirectoryW(LongForm(path).c_str());
}

void MakeDirectory(const std::string& path) { CreateDirectoryW(LongForm(path).c_str(), nullptr); }

std::vector<EntryState> Snapshot(const std::string& directory) {
  std::vector<EntryState> states;
  const bool walked = Walk(
      LongForm(directory), L"",
      [&](const std::wstring& full, const std::wstring& relative, const WIN32_FIND_DATAW& found) {
        // Both pairs of halves are joined into 64 bits: a high size of 1 with a low size of 0 is
        // 4294967296 bytes. The time stays in FILETIME units, which is enough for comparing
        // snapshots.
        EntryState state{std::string(relative.begin(), relative.end()),
                         (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow,
                         (std::int64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
                             found.ftLastWriteTime.dwLowDateTime,
                         ""};
        // Sharing for reading and writing lets this open succeed beside a handle that is writing.
        // A directory cannot be opened with these flags, so its firstBytes stays empty.
        const HANDLE file =
            CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
          char head[4096];
          DWORD got = 0;
          if (ReadFile(file, head, sizeof head, &got, nullptr)) state.firstBytes.assign(head, got);
          CloseHandle(file);
        }
        states.push_back(state);
      });
  if (!walked) ADD_FAILURE() << directory << " cannot be walked";
  SortByPath(&states);
  return states;
}

void MakeFile(const std::string& path, std::uint64_t size) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char head[512];
  for (std::size_t i = 0; i < sizeof head; ++i) head[i] = static_cast<char>('a' + i % 26);
  const DWORD wanted = static_cast<DWORD>(size < sizeof head ? size : sizeof head);
  DWORD written = 0;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // The steps depend on their order: the head is written, the pointer moves to size, and the file
  // ends there. For 1000 bytes that is 512 written and 488 added; for 100, the end is already in
  // place.
  const bool ok = WriteFile(file, head, wanted, &written, nullptr) && written == wanted &&
                  SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  // Only after the close, because the handle shares nothing and would block the deletion.
  if (!ok) DeleteFileA(path.c_str());
}

void MakeHidden(const std::string& path) {
  // Added to the present attributes, since the call replaces the whole set.
  SetFileAttributesA(path.c_str(), GetFileAttributesA(path.c_str()) | FILE_ATTRIBUTE_HIDDEN);
}

void MakeReadOnly(const std::string& path) {
  SetFileAttributesA(path.c_str(), GetFileAttributesA(path.c_str()) | FILE_ATTRIBUTE_READONLY);
}

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

ExclusiveHold::ExclusiveHold(const std::string& path)
    : held(false),
      handle(reinterpret_cast<std::intptr_t>(CreateFileA(
          path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
  held = reinterpret_cast<HANDLE>(handle) != INVALID_HANDLE_VALUE;
}

ExclusiveHold::~ExclusiveHold() {
  if (held) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// The temporary hold ends with the return statement, so the file is free again for the caller.
bool CanHoldExclusively(const std::string& path) { return ExclusiveHold(path).held; }
