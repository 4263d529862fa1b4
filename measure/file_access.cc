/*
 * Builds the full name of a file, opens it, reads its size and closes it again. FullNamesIn
 * prepares the directory part once, FullNameOf appends a file name to it in place, and OpenForSize
 * turns the resulting CutName into an OpenFile for FileSize and then CloseFile. The system calls
 * go through GuardedSystemCall, and the steps of naming, opening and sizing are reported to the
 * MeasureObserver.
 */
#include "measure/file_access.h"

#include <cstring>

#include "measure/observer.h"

namespace {

constexpr std::uint32_t kLongestFullName = sizeof(CutName::bytes) - 1;

// One CreateFileA of an existing file without sharing; InvalidHandle() when refused.
win::Handle OpenExisting(const char* name, win::Dword access) {
  win::Handle handle = win::InvalidHandle();
  const win::Dword lastError = GuardedSystemCall([&] {
    // Share mode 0 makes this fail while another opener has the file, and keeps others out until
    // the handle is closed.
    handle = win::CreateFileA(name, access, 0, nullptr, win::kOpenExisting, win::kAttributeNormal,
                              nullptr);
  });
  if (handle == win::InvalidHandle()) ReportStep(&MeasureObserver::openRefused, access, lastError);
  return handle;
}

// Searches by length because FullNamesIn calls this before the bytes are NUL-terminated. A length
// of 0 finds nothing.
bool HoldsWildcard(const char* bytes, std::size_t length) {
  return std::memchr(bytes, '*', length) != nullptr || std::memchr(bytes, '?', length) != nullptr;
}

}  // namespace

FullNames FullNamesIn(const Text& directoryPart) {
  // Until FullNameOf has run, names.name has no terminator and its length and flags are unset, so
  // it must not be passed to an open yet.
  FullNames names;
  const std::uint32_t length = directoryPart.Length();
  names.directoryLength = length < kLongestFullName ? length : kLongestFullName;
  if (names.directoryLength > 0) {
    std::memcpy(names.name.bytes, directoryPart.Bytes(), names.directoryLength);
  }
  names.directoryCut = length > kLongestFullName;
  names.directoryWildcard = HoldsWildcard(names.name.bytes, names.directoryLength);
  return names;
}

// The length and the wildcards come with the listed name, so the name is
// not scanned again unless it is cut.
const CutName& FullNameOf(FullNames& names, const char* name, std::uint32_t length,
                          bool holdsWildcard) {
  CutName& cut = names.name;
  // Cannot wrap, since directoryLength is at most 255. A directory part of 252 bytes leaves room
  // for 3, so "y.txt" becomes "y.t".
  const std::uint32_t room = kLongestFullName - names.directoryLength;
  const std::uint32_t taken = length < room ? length : room;
  std::memcpy(cut.bytes + names.directoryLength, name, taken);
  cut.length = names.directoryLength + taken;
  cut.bytes[cut.length] = '\0';
  cut.wasCut = names.directoryCut || taken < length;
  cut.holdsWildcard =
      names.directoryWildcard || (taken < length ? HoldsWildcard(name, taken) : holdsWildcard);
  return cut;
}

// Treats the whole name as the directory part and appends nothing, so the cut, the terminator and
// the wildcard search are the same as for listed files.
OpenFile OpenForSize(const Text& fullName) {
  FullNames names = FullNamesIn(fullName);
  return OpenForSize(FullNameOf(names, "", 0, false));
}

OpenFile OpenForSize(const CutName& name) {
  OpenFile file;
  const bool requested = name.length != 0 && !name.holdsWildcard;
  ReportStep(&MeasureObserver::nameToOpen, name.bytes, name.length, name.wasCut, requested);
  if (!requested) return file;
  file.handle = OpenExisting(name.bytes, win::kGenericRead | win::kGenericWrite);
  // Read-only files and others that refuse writing still have a size.
  if (file.handle == win::InvalidHandle()) {
    file.handle = OpenExisting(name.bytes, win::kGenericRead);
  }
  if (file.handle == win::InvalidHandle()) return file;
  win::Dword type = win::kFileTypeUnknown;
  GuardedSystemCall([&] { type = win::GetFileType(file.handle); });
  ReportStep(&MeasureObserver::opened, type);
  file.isDisk = type == win::kFileTypeDisk;
  return file;
}

double FileSize(const OpenFile& file) {
  if (file.handle == win::InvalidHandle() || !file.isDisk) return 0.0;
  win::Dword low = 0;
  win::Dword high = 0;
  const win::Dword lastError =
      GuardedSystemCall([&] { low = win::GetFileSize(file.handle, &high); });
  // The low half cannot signal failure by itself, because 0xFFFFFFFF is also a valid low half; the
  // last-error value, cleared before the request, decides. Low 0xFFFFFFFF with high 1 gives
  // 8589934591.
  const std::uint64_t size = lastError != 0 ? 0 : (std::uint64_t{high} << 32) | low;
  ReportStep(&MeasureObserver::sizeRead, lastError, size);
  return static_cast<double>(size);
}

// The OpenFile keeps its handle value afterwards, so call this once for an open file.
void CloseFile(const OpenFile& file) {
  if (file.handle == win::InvalidHandle()) return;
  GuardedSystemCall([&] { win::CloseHandle(file.handle); });
}
